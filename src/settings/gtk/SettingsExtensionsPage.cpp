// The Extensions page: installation from a folder, a ZIP or CRX file or a store link, the installed
// extensions with their switches, warnings, access and actions, and the password manager pop-up of the
// General page. Everything is done by the extension manager; the page is rebuilt from its snapshots.
#include "base/UrlText.h"
#include "extensions/ChromeWebStore.h"
#include "extensions/ExtensionFailure.h"
#include "extensions/gtk/ExtensionImportPanel.h"
#include "extensions/list/gtk/ExtensionDetailViews.h"
#include "extensions/list/gtk/ExtensionsListStyle.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "settings/gtk/SettingsWindowController.h"

namespace quenmar {
namespace {

const char* kExtensionsComment = "Extensions settings";
const char* kInstallComment = "Extension installation";

// Every value other than applePasswords gets the second title, in line with
// syncPasswordAgentPopup, which selects the second item for them.
std::string passwordAgentTitle(PasswordAgent agent) {
    if (agent == PasswordAgent::applePasswords) return QM_TR("Built-in Passwords", "Password manager name");
    return QM_TR("Other", "Password manager choice: the password extensions the user installs");
}

}  // namespace

// Asks only the manager. The page's own isInstallingExtension_ is not part of the answer, so
// buildExtensionsPage checks it as well.
bool SettingsWindowController::canInstallExtensions() const {
    const auto* manager = extensions();
    return manager && manager->runtimeEnabled() && !manager->isInstalling();
}

// Fills the stack once from the current state; button titles and sensitivity do not follow later
// changes by themselves, so the page has to be built again. A generated app gets a single note and
// no controls.
void SettingsWindowController::buildExtensionsPage(Gtk::Box& stack) {
    if (isGeneratedApp_) {
        stack.append(*settingsDetailLabel(QM_TR("Manage extensions in Quenmar. Extensions do not run in generated apps.", kExtensionsComment)));
        return;
    }
    stack.append(*settingsDetailLabel(QM_TR("Install compatible Chrome extensions to customize Quenmar. Some extensions use Chrome features "
                                            "that are not available in this browser.",
                                            kExtensionsComment)));
    // Handlers bound through this reference receive the controller as self instead of capturing
    // this.
    auto weak = anchor_.ref();
    const bool canInstall = canInstallExtensions() && !isInstallingExtension_;
    // The desktop's choosers pick files or folders, not both: one button for each.
    auto* fileButton = Gtk::make_managed<SettingsActionButton>(QM_TR("Install from a file…", kInstallComment),
                                                               weak.bind([](SettingsWindowController& self) { self.chooseExtensionFile(false); }));
    fileButton->set_name("install-extension");
    auto* folderButton = Gtk::make_managed<SettingsActionButton>(QM_TR("Install from a folder…", kInstallComment),
                                                                 weak.bind([](SettingsWindowController& self) { self.chooseExtensionFile(true); }));
    folderButton->set_name("install-extension-folder");
    auto* linkButton = Gtk::make_managed<SettingsActionButton>(
        isInstallingExtension_ ? QM_TR("Installing…", kInstallComment) : QM_TR("Install from URL", kInstallComment),
        weak.bind([](SettingsWindowController& self) { self.askForStoreLink(); }));
    linkButton->set_name("install-chrome-store-extension");
    // One installation at a time: the file, folder and link buttons are all disabled while one
    // runs, or when the manager is missing or its runtime is off.
    for (auto* button : {fileButton, folderButton, linkButton}) button->set_sensitive(canInstall);
    auto* storeButton = Gtk::make_managed<SettingsActionButton>(QM_TR("Install from Chrome Web Store", kExtensionsComment), [this] {
        window_.activate_action("app.openChromeWebStore");
    });
    auto* storeControls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    storeControls->append(*storeButton);
    storeControls->append(*linkButton);
    auto* fileControls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    fileControls->set_homogeneous(true);
    fileControls->append(*folderButton);
    fileControls->append(*fileButton);
    stack.append(*settingsCard({settingsRow(QM_TR("Chrome Web Store", kInstallComment), std::nullopt, nullptr, *storeControls),
                                settingsRow(QM_TR("Add an extension", kExtensionsComment), QM_TR("Choose an extension folder, ZIP, or CRX file.", kInstallComment),
                                            nullptr, *fileControls)}));
    const auto* manager = extensions();
    // The installation card above stays in this case, with its three install buttons disabled by
    // canInstallExtensions; only the list of extensions gives way to the note.
    if (!manager || !manager->runtimeEnabled()) {
        stack.append(*settingsDetailLabel(QM_TR("Extensions are not available in this browser.", kExtensionsComment)));
        return;
    }
    auto* heading = Gtk::make_managed<Gtk::Label>(QM_TR("Installed extensions", kExtensionsComment));
    heading->add_css_class("settings-section-title");
    heading->set_xalign(0);
    stack.append(*heading);
    bool any = false;
    for (const auto& snapshot : manager->snapshots()) {
        // Bundled extensions and password agents get no card here. The flag counts shown cards, so
        // the empty text also appears when the manager holds nothing but such hidden entries.
        if (snapshot.isBundled || snapshot.isPasswordAgent) continue;
        stack.append(*makeExtensionCard(snapshot));
        any = true;
    }
    if (!any) stack.append(*settingsCard({settingsDetailLabel(QM_TR("No extensions installed yet.", kExtensionsComment))}));
}

// Collects the rows in a list and leaves margins and separators to settingsCard. The order is name
// and switch, the loading note if any, private tabs, the error if any, then the actions.
Gtk::Widget* SettingsWindowController::makeExtensionCard(const ExtensionSnapshot& snapshot) {
    auto weak = anchor_.ref();
    // Handlers outlive this call and the snapshot passed to it, so they capture their own copy of
    // the id and look the extension up by it when they run.
    const std::string id = snapshot.id;
    auto* toggle = Gtk::make_managed<SettingsActionSwitch>(snapshot.isEnabled, weak.bind([id](SettingsWindowController& self, bool on) {
        self.runExtensionToggle(on, id, false);
    }));
    toggle->set_name("extension-toggle-" + id);
    toggle->set_valign(Gtk::Align::CENTER);
    setAccessibleLabel(*toggle, fillObjectPlaceholders(QM_TR("Enable %@", "Extension accessibility"), {snapshot.name}));

    auto* detail = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* version = settingsDetailLabel(snapshot.version);
    // Undoes the wrapping set by settingsDetailLabel: a long version is cut with an ellipsis on
    // one line, and the tooltip holds the full text.
    version->set_wrap(false);
    version->set_hexpand(false);
    version->set_ellipsize(Pango::EllipsizeMode::END);
    version->set_tooltip_text(snapshot.version);
    version->set_name("extension-version-" + id);
    detail->append(*version);
    // An error message that is present but empty still brings up this button, in the error style,
    // while the error row further down needs a text. With both an error and warnings, the error
    // style wins.
    if (!snapshot.compatibilityWarnings.empty() || snapshot.errorMessage) {
        auto* warning = Gtk::make_managed<Gtk::Button>();
        warning->set_icon_name("dialog-warning-symbolic");
        warning->set_has_frame(false);
        warning->add_css_class(snapshot.errorMessage ? "settings-error-text" : "settings-warning-text");
        warning->set_name("extension-warnings-" + id);
        const auto label = fillObjectPlaceholders(QM_TR("Warnings for %@", "Extension accessibility"), {snapshot.name});
        setAccessibleLabel(*warning, label);
        warning->set_tooltip_text(label);
        // The whole snapshot is copied, so the popover shows the state from when the card was
        // built. The raw button pointer is valid because the button itself owns this handler.
        warning->signal_clicked().connect([this, warning, snapshot] { showExtensionPopover(*warning, snapshot, false); });
        detail->append(*warning);
    }

    std::vector<Gtk::Widget*> rows = {settingsRow(snapshot.name, std::nullopt, detail, *toggle)};
    if (snapshot.isLoading) {
        auto* loading = settingsDetailLabel(QM_TR("Starting…", "Extension status"));
        loading->set_name("extension-loading-" + id);
        rows.push_back(loading);
    }
    // Taken before the row is added, so it is that row's index: 1 normally, 2 when the loading
    // note comes first.
    const std::size_t privateRow = rows.size();
    auto* privateToggle = Gtk::make_managed<SettingsActionSwitch>(snapshot.allowsPrivateTabs, weak.bind([id](SettingsWindowController& self, bool on) {
        self.runExtensionToggle(on, id, true);
    }));
    privateToggle->set_name("extension-private-toggle-" + id);
    privateToggle->set_valign(Gtk::Align::CENTER);
    setAccessibleLabel(*privateToggle, fillObjectPlaceholders(QM_TR("Allow %@ in Private Tabs", "Extension accessibility"), {snapshot.name}));
    rows.push_back(settingsRow(QM_TR("Allow in Private Tabs", "Extension privacy control"), std::nullopt, nullptr, *privateToggle));
    if (snapshot.errorMessage && !snapshot.errorMessage->empty()) {
        auto* error = settingsDetailLabel(*snapshot.errorMessage);
        error->set_name("extension-error-" + id);
        rows.push_back(error);
    }

    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    // The button appears only if there is something to list; the popover joins both lists into
    // one.
    if (!snapshot.permissions.empty() || !snapshot.websiteAccess.empty()) {
        auto* access = Gtk::make_managed<Gtk::Button>(QM_TR("See Access", "Extension permissions action"));
        access->set_name("extension-access-" + id);
        setAccessibleLabel(*access, access->get_label() + " — " + snapshot.name);
        access->signal_clicked().connect([this, access, snapshot] { showExtensionPopover(*access, snapshot, true); });
        actions->append(*access);
    }
    // An extension that is off or still starting keeps its open and options buttons, but they
    // cannot be pressed.
    const bool canOpen = snapshot.isEnabled && !snapshot.isLoading;
    // Synchronous manager calls; a refusal is shown, the manager's change notification rebuilds the page.
    auto call = [weak, id](Status (BrowserExtensions::*operation)(const std::string&)) {
        // One wrapper serves both opening the extension and opening its options, as the operation
        // is a pointer to a member function. The manager is fetched at the click, so a manager
        // that is gone by then makes the click do nothing.
        return weak.bind([id, operation](SettingsWindowController& self) {
            if (auto* manager = self.extensions()) {
                if (auto status = (manager->*operation)(id); !status) self.showError(status.error().message);
            }
        });
    };
    if (snapshot.hasAction) {
        auto* open = Gtk::make_managed<SettingsActionButton>(QM_TR("Open Extension", kExtensionsComment), call(&BrowserExtensions::performAction));
        open->set_name("extension-open-" + id);
        open->set_sensitive(canOpen);
        actions->append(*open);
    }
    if (snapshot.hasOptions) {
        auto* options = Gtk::make_managed<SettingsActionButton>(QM_TR("Options…", kExtensionsComment), call(&BrowserExtensions::openOptionsPage));
        options->set_name("extension-options-" + id);
        options->set_sensitive(canOpen);
        actions->append(*options);
    }
    // Unlike the two calls above, removal reports through a callback, which is bound to a fresh
    // reference. Only a failure is handled here; on success this code does not touch the page.
    auto* remove = Gtk::make_managed<SettingsActionButton>(QM_TR("Remove", kExtensionsComment), weak.bind([id](SettingsWindowController& self) {
        if (auto* manager = self.extensions()) {
            manager->removeExtension(id, self.anchor_.ref().bind([](SettingsWindowController& live, Status status) {
                if (!status) live.showError(status.error().message);
            }));
        }
    }));
    remove->set_name("extension-remove-" + id);
    actions->append(*remove);
    rows.push_back(actions);
    // Attaches the private tabs row and whatever follows it. With an error and no loading note the
    // rows are name 0, private 1, error 2 and actions 3, so 1 and 2 sit close and the actions get
    // a separator. Without an error the actions are row 2 and are attached themselves. A new row
    // placed between these shifts the result.
    return settingsCard(rows, {privateRow, privateRow + 1});
}

// Serves both switches of a card; privateTabs picks the manager's setting. The switch has already
// moved when this runs, so the page is rebuilt on success and failure alike, unless the user has
// gone to another page meanwhile.
void SettingsWindowController::runExtensionToggle(bool on, const std::string& id, bool privateTabs) {
    auto* manager = extensions();
    if (!manager) return;
    auto done = anchor_.ref().bind([](SettingsWindowController& self, Status status) {
        if (!status) self.showError(status.error().message);
        // A refused switch returns to the manager's real state.
        if (self.currentPage_ == SettingsPage::extensions) self.showCurrentPage();
    });
    if (privateTabs) manager->setAllowsPrivateTabs(on, id, std::move(done));
    else manager->setEnabled(on, id, std::move(done));
}

// One popover is shared by the access and warning buttons of all cards. An open one is closed
// first, then it gets new content and size, and it is attached to the pressed button before it
// opens.
void SettingsWindowController::showExtensionPopover(Gtk::Widget& anchor, const ExtensionSnapshot& snapshot, bool access) {
    if (extensionAccessPopover_.get_visible()) extensionAccessPopover_.popdown();
    ExtensionDetailView* content = nullptr;
    if (access) {
        auto list = snapshot.permissions;
        // Permissions come first, website access after them, both in the order of the snapshot.
        // The list is a copy, so the snapshot stays unchanged.
        list.insert(list.end(), snapshot.websiteAccess.begin(), snapshot.websiteAccess.end());
        content = Gtk::make_managed<ExtensionAccessView>(snapshot.name, list);
    } else {
        content = Gtk::make_managed<ExtensionStatusView>(snapshot.id, snapshot.name, snapshot.compatibilityWarnings, snapshot.errorMessage);
    }
    extensionAccessPopover_.set_child(*content);
    extensionAccessPopover_.set_size_request(content->preferredWidth(), content->preferredHeight());
    popoverAnchor_.attach(anchor);
    extensionAccessPopover_.popup();
    content->clearSelection();
}

void SettingsWindowController::chooseExtensionFile(bool folder) {
    if (isInstallingExtension_) return;
    ExtensionImportPanel::choose(window_, folder ? ExtensionImportPanel::Kind::folder : ExtensionImportPanel::Kind::archive,
                                 anchor_.ref().bind([](SettingsWindowController& self, std::optional<std::string> path) {
                                     // No path means nothing was chosen. The flag is tested again
                                     // because another installation may have started while the
                                     // chooser was open.
                                     if (!path || self.isInstallingExtension_) return;
                                     self.runExtensionInstall(*path, false);
                                 }));
}

// The prompt's answer passes several checks before anything is downloaded. A dismissed prompt ends
// silently, whereas a confirmed but blank text gets a message: "  " is trimmed to nothing and
// reported as a missing link.
void SettingsWindowController::askForStoreLink() {
    if (isInstallingExtension_) return;
    TextPromptRequest prompt;
    prompt.title = QM_TR("Install from Chrome Web Store…", kInstallComment);
    prompt.detail = QM_TR("Chrome Web Store extension URL", kInstallComment);
    prompt.placeholder = std::string("https://") + kChromeWebStoreHost + "/detail/\u2026";
    prompt.confirmTitle = QM_TR("Download Extension", kInstallComment);
    prompt.parent = &window_;
    Dialogs::shared().promptText(prompt, anchor_.ref().bind([](SettingsWindowController& self, std::optional<std::string> text) {
        if (!text) return;
        const std::string link = url_text::trimmed(*text);
        if (link.empty()) {
            self.showError(QM_TR("Paste a Chrome Web Store extension link.", kInstallComment));
            return;
        }
        // The identifier serves only as a check here, so that a link without one is refused with
        // its own message; the installation gets the trimmed link itself.
        if (auto identifier = chromeWebStoreIdentifier(link); !identifier) {
            self.showError(identifier.error().message);
            return;
        }
        // The prompt may have been open for a while, so a second installation is ruled out again
        // just before starting.
        if (self.isInstallingExtension_) return;
        self.runExtensionInstall(link, true);
    }));
}

// The source is a store link or a local path, depending on fromStore. A missing manager must be
// caught before the flag is set: no callback would follow to clear it, and the install buttons
// would stay disabled.
void SettingsWindowController::runExtensionInstall(const std::string& source, bool fromStore) {
    auto* manager = extensions();
    if (!manager) return;
    // The flag comes before the rebuild, since the page reads it to disable its buttons and to
    // show the installing title. The callback keeps the same order, clearing the flag and then
    // rebuilding, whatever the result was.
    isInstallingExtension_ = true;
    showCurrentPage();
    auto done = anchor_.ref().bind([](SettingsWindowController& self, Status status) {
        // A cancelled installation is silent.
        if (!status && !isExtensionFailure(status.error(), ExtensionFailureCode::cancelled)) self.showError(status.error().message);
        self.isInstallingExtension_ = false;
        self.showCurrentPage();
    });
    if (fromStore) manager->installFromChromeWebStore(source, &window_, nullptr, std::move(done));
    else manager->installPackage(source, &window_, std::move(done));
}

// The position of an item stands for its agent: 0 is the built-in choice and 1 the other. The
// order of the two addItem calls, this handler and syncPasswordAgentPopup have to agree on that.
Gtk::Widget* SettingsWindowController::makePasswordAgentPopup() {
    auto* popup = Gtk::make_managed<SettingsActionPopup>(anchor_.ref().bind([](SettingsWindowController& self, SettingsActionPopup& chosen) {
        const auto index = chosen.get_selected();
        // With nothing selected, GTK reports a position far above 1, which must not be taken for
        // the second agent.
        if (index > 1) return;
        self.selectPasswordAgent(index == 0 ? PasswordAgent::applePasswords : PasswordAgent::other);
    }));
    popup->addItem(passwordAgentTitle(PasswordAgent::applePasswords));
    popup->addItem(passwordAgentTitle(PasswordAgent::other));
    popup->set_tooltip_text(QM_TR("Use a password manager extension you install, such as Bitwarden or 1Password.", "Password manager choice: Other"));
    popup->set_name("password-agent");
    setAccessibleLabel(*popup, QM_TR("AutoFill Password", "Default password manager setting"));
    // Stored before the sync, which returns at once while the pointer is null and would leave the
    // new pop-up without its selection.
    passwordAgentPopup_ = popup;
    syncPasswordAgentPopup();
    return popup;
}

void SettingsWindowController::syncPasswordAgentPopup() {
    if (isGeneratedApp_ || !passwordAgentPopup_) return;
    const auto* manager = extensions();
    const auto selected = manager ? manager->selectedPasswordAgent() : PasswordAgent::applePasswords;
    // selectItem is quiet, so showing the manager's choice does not call selectPasswordAgent
    // again. Without a manager the built-in item is shown and the pop-up is disabled.
    passwordAgentPopup_->selectItem(selected == PasswordAgent::applePasswords ? 0 : 1);
    passwordAgentPopup_->set_sensitive(manager && manager->runtimeEnabled() && !manager->isInstalling() && !manager->isChangingPasswordAgent() &&
                                       !isInstallingExtension_);
}

void SettingsWindowController::selectPasswordAgent(PasswordAgent agent) {
    auto* manager = extensions();
    if (!manager) return;
    // Blocks a second choice until the manager answers. The callback then syncs the pop-up, which
    // selects the agent the manager really uses, so a refused choice jumps back.
    if (passwordAgentPopup_) passwordAgentPopup_->set_sensitive(false);
    // A failure is not shown here: the manager keeps its own error.
    manager->selectPasswordAgent(agent, anchor_.ref().bind([](SettingsWindowController& self, Status) { self.syncPasswordAgentPopup(); }));
}

// On the extensions page the change is first recorded and then shown if possible; with a popover
// open or the window hidden it stays pending in the flag. Pages other than extensions and general
// ignore the change.
void SettingsWindowController::extensionsChanged() {
    if (currentPage_ == SettingsPage::extensions) {
        needsExtensionRefresh_ = true;
        refreshVisibleExtensions();
    } else if (currentPage_ == SettingsPage::general && !extensionAccessPopover_.get_visible()) {
        syncPasswordAgentPopup();
    }
}

void SettingsWindowController::refreshVisibleExtensions() {
    if (currentPage_ == SettingsPage::extensions) {
        // A rebuild would replace the button an open popover is attached to, so the refresh waits.
        // The flag is left set, and a later call of this method, once the popover is closed and
        // the window visible, does the rebuild.
        if (needsExtensionRefresh_ && !extensionAccessPopover_.get_visible() && window_.get_visible()) showCurrentPage();
    } else if (currentPage_ == SettingsPage::general) {
        syncPasswordAgentPopup();
    }
}

}  // namespace quenmar
