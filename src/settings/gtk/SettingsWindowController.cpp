/*
 * Builds the settings window once and then swaps freshly built pages into its scroll area. The
 * constructor sets up the frame, the long-lived controls and the observers in that order, and
 * shows the first page last. Each page change goes through showCurrentPage, which forgets pointers
 * into the old page, detaches the long-lived controls, lets a page builder place them again and
 * finally syncs their values. Notifications and window activation either sync in place or rebuild
 * the page on screen.
 */
#include "settings/gtk/SettingsWindowController.h"

#include "base/LaunchMode.h"
#include "base/UserDefaults.h"
#include "base/gtk/SymbolImages.h"
#include "extensions/list/gtk/ExtensionsListStyle.h"
#include "foundation/FileOperations.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "foundation/gtk/WindowEscape.h"
#include "settings/gtk/SettingsShortcutRecorderButton.h"
#include "web/BrowserCertificateExceptions.h"
#include "web/BrowserPermissions.h"

namespace quenmar {
namespace {

// Both shared() and hasShared() go through this holder, so asking whether the window exists
// doesn't create it.
std::unique_ptr<SettingsWindowController>& sharedInstance() {
    static std::unique_ptr<SettingsWindowController> instance;
    return instance;
}

// Adds the style sheet once per process, however many controllers are made. Without a display it
// returns before setting the flag, so a later controller can still install it.
void installFrameStyle() {
    static bool installed = false;
    if (installed || !Gdk::Display::get_default()) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".settings-sidebar { background-color: alpha(@qm_secondaryText, 0.06); }"
        ".settings-sidebar list { background: transparent; }"
        ".settings-sidebar row { border-radius: 6px; padding: 0; min-height: 38px; margin-bottom: 4px; }"
        ".settings-sidebar-label { font-size: 13px; font-weight: 500; color: @qm_text; }"
        ".settingsGeneralIcon { color: @qm_settingsGeneralIcon; }"
        ".settingsExtensionsIcon { color: @qm_settingsExtensionsIcon; }"
        ".settingsPrivacyIcon { color: @qm_settingsPrivacyIcon; }"
        ".settingsAboutIcon { color: @qm_settingsAboutIcon; }"
        ".settings-page-title { font-size: 22px; font-weight: bold; color: @qm_text; }"
        ".settings-warning-text { color: #c96a00; }"
        ".settings-error-text { color: #d0312d; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Takes a widget out of whatever holds it, and leaves one without a parent alone.
void detach(Gtk::Widget& widget) {
    if (auto* parent = widget.get_parent()) {
        if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(widget);
        else widget.unparent();
    }
}

void styleDetailLabel(Gtk::Label& label, const char* name) {
    label.set_name(name);
    label.add_css_class("settings-detail");
    label.set_wrap(true);
    // Allows a break inside a word, so that a long path or address without spaces wraps instead of
    // widening the page.
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_xalign(0);
    label.set_hexpand(true);
    label.set_halign(Gtk::Align::FILL);
}

}  // namespace

// The first call creates the window and fixes isGeneratedApp for its lifetime. The other options
// stay null, which selects the shared services.
SettingsWindowController& SettingsWindowController::shared() {
    auto& instance = sharedInstance();
    if (!instance) {
        Options options;
        options.isGeneratedApp = isGeneratedApp();
        instance = std::make_unique<SettingsWindowController>(options);
    }
    return *instance;
}

bool SettingsWindowController::hasShared() { return sharedInstance() != nullptr; }

// options_ is declared before the members that read it, and initialisation follows declaration
// order, so it must stay ahead of them. The browser registry and file operations are bound here
// for good, while shortcuts() and extensions() choose their object on each call.
SettingsWindowController::SettingsWindowController(Options options)
    : options_(std::move(options)),
      isGeneratedApp_(options_.isGeneratedApp),
      defaultBrowser_(options_.defaultBrowser ? *options_.defaultBrowser : XdgDefaultBrowser::shared()),
      files_(options_.files ? *options_.files : FileOperations::system()),
      searchEnginePopup_([this](SettingsActionPopup&) { selectSearchEngine(); }),
      interfaceLanguagePopup_([this](SettingsActionPopup& popup) { selectLanguage(popup); }),
      webContentLanguagePopup_([this](SettingsActionPopup& popup) { selectLanguage(popup); }),
      transparentBorderSwitch_(false, [this](bool on) { settings().setTransparentBorder(on); }),
      shortcutSearch_() {
    installFrameStyle();
    buildWindow();
    configureControls();
    observe();
    currentPage_ = SettingsPage::general;
    // This sets the page and marks its row but builds nothing, so the call after it is needed to
    // fill the scroll area.
    selectPage(SettingsPage::general);
    showCurrentPage();
}

// The weak references are cut before anything else is torn down. The recording flag lives in the
// store, which can outlast this window, so it has to be lowered here. The connections are dropped
// because their handlers capture a bare this.
SettingsWindowController::~SettingsWindowController() {
    anchor_.cut();
    if (recordingShortcutID_) shortcuts().isRecording = false;
    if (shortcutKeyMonitor_) window_.remove_controller(shortcutKeyMonitor_);
    for (auto& connection : connections_) connection.disconnect();
}

BrowserShortcuts& SettingsWindowController::shortcuts() const {
    return options_.shortcuts ? *options_.shortcuts : BrowserShortcuts::shared();
}

// Can be null when no manager was passed in and there is no shared one, so callers have to check.
BrowserExtensions* SettingsWindowController::extensions() const {
    return options_.extensions ? options_.extensions : BrowserExtensions::shared();
}

void SettingsWindowController::buildWindow() {
    if (auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) window_.set_application(application);
    window_.set_title(QM_TR("Settings", "Settings window"));
    window_.set_name("settings-window");
    // Closing only hides the window, so the controller and its current page survive and present()
    // can show them again. This is why observe() watches for hiding to end a recording.
    window_.set_hide_on_close(true);
    window_.set_size_request(780, 600);
    window_.set_default_size(860, 600);
    closeOnEscape(window_);
    frameAutosave_ = std::make_unique<FrameAutosave>(window_, "QuenmarSettings", UserDefaults::standard());

    auto* root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    auto* sidebarPane = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    sidebarPane->add_css_class("settings-sidebar");
    sidebarPane->set_size_request(220, -1);
    auto* sidebarScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    sidebarScroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    sidebarScroll->set_vexpand(true);
    sidebarScroll->set_margin_start(10);
    sidebarScroll->set_margin_end(10);
    sidebarScroll->set_margin_top(16);
    sidebarScroll->set_margin_bottom(16);
    sidebar_.set_name("settings-sidebar");
    sidebar_.set_selection_mode(Gtk::SelectionMode::BROWSE);
    setAccessibleLabel(sidebar_, QM_TR("Settings categories", "Settings window"));
    // selectPage uses a page's enum number as its row index, and the handler below turns the index
    // back into a page. The order of this list must therefore match the enum values.
    for (const auto page : kAllSettingsPages) sidebar_.append(makeSidebarCell(page));
    sidebar_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        // selectPage raises selectingRow_ around its own selection, so the page isn't built from
        // here as well.
        if (selectingRow_ || !row) return;
        const auto page = settingsPage(row->get_index());
        // An index without a page is ignored, and so is the page already shown, which would
        // otherwise be rebuilt and scrolled back to the top.
        if (!page || *page == currentPage_) return;
        currentPage_ = *page;
        showCurrentPage();
    });
    sidebarScroll->set_child(sidebar_);
    sidebarPane->append(*sidebarScroll);
    root->append(*sidebarPane);

    detail_.set_orientation(Gtk::Orientation::VERTICAL);
    detail_.set_hexpand(true);
    pageHeading_.set_name("settings-page-title");
    pageHeading_.add_css_class("settings-page-title");
    pageHeading_.set_xalign(0);
    pageHeading_.set_margin_start(28);
    pageHeading_.set_margin_end(28);
    pageHeading_.set_margin_top(34);
    pageHeading_.set_ellipsize(Pango::EllipsizeMode::END);
    detail_.append(pageHeading_);
    scrollView_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scrollView_.set_vexpand(true);
    scrollView_.set_margin_top(20);
    scrollView_.set_name("settings-scroll");
    detail_.append(scrollView_);
    root->append(detail_);
    window_.set_child(*root);

    extensionAccessPopover_.set_autohide(true);
    connections_.push_back(extensionAccessPopover_.signal_closed().connect([this] {
        // A refresh held back while the popover was open happens once it has closed.
        Glib::signal_idle().connect_once(anchor_.ref().bind([](SettingsWindowController& self) { self.refreshVisibleExtensions(); }));
    }));
}

Gtk::Widget& SettingsWindowController::makeSidebarCell(SettingsPage page) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* image = makeSymbolImage(settingsPageSymbol(page), 19);
    image->set_size_request(23, 23);
    image->set_margin_start(9);
    image->add_css_class(std::string(settingsPageTint(page)));
    auto* label = Gtk::make_managed<Gtk::Label>(settingsPageTitle(page));
    label->add_css_class("settings-sidebar-label");
    label->set_xalign(0);
    label->set_margin_end(6);
    box->append(*image);
    box->append(*label);
    box->set_valign(Gtk::Align::CENTER);
    row->set_child(*box);
    row->set_name(std::string("settings-page-") + std::to_string(static_cast<int>(page)));
    return *row;
}

// Runs once, before the first page is built. Pages only place these controls, so names, accessible
// labels and signal handlers set here hold across rebuilds; connecting a handler in a page builder
// instead would add another one on every visit.
void SettingsWindowController::configureControls() {
    const char* languageComment = "Language preference";
    for (auto* popup : {&interfaceLanguagePopup_, &webContentLanguagePopup_}) {
        // Items go in the order of allCases, so an item's index is the position of its language in
        // that list. Both popups share the same order.
        for (const auto language : browser_language::allCases) popup->addItem(languageItemTitle(language));
    }
    interfaceLanguagePopup_.set_name("interface-language");
    setAccessibleLabel(interfaceLanguagePopup_, QM_TR("Quenmar Interface language", languageComment));
    webContentLanguagePopup_.set_name("web-content-language");
    setAccessibleLabel(webContentLanguagePopup_, QM_TR("Web content preferred language", languageComment));
    interfaceLanguagePopup_.set_size_request(160, -1);

    shortcutSearch_.set_name("shortcut-search");
    // gtkmm 4.8 sends this setter to GtkEntry, which a search entry is not: set the property itself.
    g_object_set(shortcutSearch_.gobj(), "placeholder-text", QM_TR("Search shortcuts", "Shortcut settings").c_str(), nullptr);
    setAccessibleLabel(shortcutSearch_, QM_TR("Search shortcuts", "Shortcut settings"));
    shortcutSearch_.set_hexpand(true);
    // No delay: each edit of the text filters the rows at once.
    shortcutSearch_.set_search_delay(0);
    connections_.push_back(shortcutSearch_.signal_search_changed().connect([this] { rebuildShortcutGroups(); }));

    for (const auto engine : search_engine::allCases) searchEnginePopup_.addItem(searchEngineItemTitle(engine));
    searchEnginePopup_.set_name("default-search-engine");
    setAccessibleLabel(searchEnginePopup_, QM_TR("Default search engine", "Settings window"));

    customSearchURLField_.set_placeholder_text("https://search.example.com/search?q=%s");
    customSearchURLField_.set_name("custom-search-url");
    setAccessibleLabel(customSearchURLField_, QM_TR("Custom search URL", "Custom search engine"));
    customSearchURLField_.set_hexpand(true);
    connections_.push_back(customSearchURLField_.signal_activate().connect([this] { saveCustomSearchURL(); }));
    styleDetailLabel(customSearchURLStatus_, "custom-search-url-status");

    transparentBorderSwitch_.set_name("transparent-border");
    setAccessibleLabel(transparentBorderSwitch_, QM_TR("Transparent border", "Settings window"));
    transparentBorderSwitch_.set_valign(Gtk::Align::CENTER);

    defaultBrowserButton_.set_label(QM_TR("Make Quenmar Default", "Settings window"));
    defaultBrowserButton_.set_name("make-default-browser");
    connections_.push_back(defaultBrowserButton_.signal_clicked().connect([this] { makeDefaultBrowser(); }));
    styleDetailLabel(defaultBrowserExplanation_, "default-browser-status");
    styleDetailLabel(downloadPath_, "download-folder-path");
}

// Settings and shortcut changes update widgets in place, while permission and certificate changes
// go to permissionsChanged, which may rebuild the page.
void SettingsWindowController::observe() {
    auto& center = NotificationCenter::defaultCenter();
    auto weak = anchor_.ref();
    observers_.push_back(center.addObserver(kBrowserSettingsDidChange, weak.bind([](SettingsWindowController& self, const Notification&) { self.syncControls(); })));
    for (const char* name : {kBrowserPermissionsDidChange, kBrowserCertificateExceptionsDidChange}) {
        observers_.push_back(center.addObserver(name, weak.bind([](SettingsWindowController& self, const Notification&) { self.permissionsChanged(); })));
    }
    observers_.push_back(center.addObserver(BrowserExtensions::kDidChangeNotification,
                                            weak.bind([](SettingsWindowController& self, const Notification&) { self.extensionsChanged(); })));
    observers_.push_back(center.addObserver(kBrowserShortcutsDidChange,
                                            weak.bind([](SettingsWindowController& self, const Notification&) { self.refreshShortcutRecorders(); })));
    fileWatcher_ = std::make_unique<SettingsFileWatcher>(settings().storage());

    // Leaving the window ends a recording; coming back shows what changed meanwhile.
    connections_.push_back(window_.property_is_active().signal_changed().connect([this] {
        if (!window_.is_active()) {
            stopShortcutRecording();
            return;
        }
        syncControls();
        refreshVisibleExtensions();
    }));
    connections_.push_back(window_.signal_hide().connect([this] { stopShortcutRecording(); }));
}

// Changes the current page and its sidebar row without building anything; callers follow it with
// showCurrentPage. The flag is up only during select_row, which emits the selection signal before
// it returns.
void SettingsWindowController::selectPage(SettingsPage page) {
    currentPage_ = page;
    selectingRow_ = true;
    sidebar_.select_row(*sidebar_.get_row_at_index(static_cast<int>(page)));
    selectingRow_ = false;
}

// A GTK widget can have only one parent, so a control still sitting in the old page couldn't be
// appended to the new one. A new long-lived control that a page places has to be added to this
// list.
void SettingsWindowController::detachPersistentControls() {
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{
             &searchEnginePopup_, &interfaceLanguagePopup_, &webContentLanguagePopup_, &customSearchURLField_, &customSearchURLStatus_,
             &transparentBorderSwitch_, &defaultBrowserButton_, &defaultBrowserExplanation_, &downloadPath_, &shortcutSearch_}) {
        detach(*widget);
    }
}

// Replaces the page from scratch, also when it is the one already shown. The order matters:
// recording stops, pointers are cleared, shared controls are detached, and only then is the new
// page built and the old one let go.
void SettingsWindowController::showCurrentPage() {
    extensionAccessPopover_.popdown();
    passwordAgentPopup_ = nullptr;
    // Must run while the maps still point to living widgets, since it refreshes each recorder. The
    // maps are cleared right after, or a later shortcut notification would reach buttons of a page
    // that is gone.
    stopShortcutRecording();
    shortcutGroups_ = nullptr;
    restoreShortcutsButton_ = nullptr;
    shortcutRecorders_.clear();
    shortcutResets_.clear();
    shortcutErrors_.clear();
    customSearchEditor_ = nullptr;
    transparentBorderControls_ = nullptr;
    tabLayoutButtons_.clear();
    // The build below already shows the current extensions, which settles a refresh that was held
    // back.
    if (currentPage_ == SettingsPage::extensions) needsExtensionRefresh_ = false;
    pageHeading_.set_text(settingsPageTitle(currentPage_));

    detachPersistentControls();
    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    stack->set_margin_top(2);
    stack->set_margin_start(28);
    stack->set_margin_end(28);
    stack->set_margin_bottom(28);
    stack->set_name("settings-page");
    switch (currentPage_) {
        case SettingsPage::general: buildGeneralPage(*stack); break;
        case SettingsPage::shortcuts: buildShortcutsPage(*stack); break;
        case SettingsPage::extensions: buildExtensionsPage(*stack); break;
        case SettingsPage::privacy: buildPrivacyPage(*stack); break;
        case SettingsPage::about: buildAboutPage(*stack); break;
    }
    // Takes the place of the old page, whose managed widgets go with it. The long-lived controls
    // have left it by now and survive.
    scrollView_.set_child(*stack);
    ++pageBuildCount_;
    // Comes after the build so that the new page's widgets receive the current values too.
    syncControls();
    // Every build starts at the top, including a rebuild caused by a permission change.
    scrollView_.get_vadjustment()->set_value(0);
}

// Runs for whichever page is shown, so both calls have to cope with the General page being absent,
// when pointers such as customSearchEditor_ are null.
void SettingsWindowController::syncControls() {
    syncGeneralControls();
    updateDefaultBrowserState();
}

// Syncs before showing, so the window doesn't appear with old values. The Privacy and Extensions
// pages are rebuilt rather than synced.
void SettingsWindowController::present() {
    syncControls();
    if (currentPage_ == SettingsPage::privacy || currentPage_ == SettingsPage::extensions) showCurrentPage();
    if (currentPage_ == SettingsPage::general) syncPasswordAgentPopup();
    // A window that was never shown has no surface yet, and then there is no state to ask about.
    if (window_.is_visible() && window_.get_surface()) {
        if (auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window_.get_surface())) {
            // The state is a set of flags, so the minimised bit is masked out and compared by
            // itself.
            if ((toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED) window_.unminimize();
        }
    }
    window_.present();
}

// For Privacy and Extensions, present() builds the page once more, so pageBuildCount_ grows by two
// here and by one for the other pages.
void SettingsWindowController::presentPage(SettingsPage page) {
    selectPage(page);
    showCurrentPage();
    present();
}

// Another page needs nothing now, because Privacy is built from scratch when it is next selected.
void SettingsWindowController::permissionsChanged() {
    if (currentPage_ == SettingsPage::privacy) showCurrentPage();
}

// The alert only informs, so the answer callback is empty. The message serves as the title, and
// the settings window is the parent.
void SettingsWindowController::showError(const std::string& message) {
    AlertRequest alert;
    alert.title = message;
    alert.style = AlertStyle::warning;
    alert.parent = &window_;
    Dialogs::shared().showAlert(alert, [](int) {});
}

}  // namespace quenmar
