/*
 * Builds the application's menu bar and the actions its items trigger. installMenus() adds the
 * actions first, then turns the sections of mainMenu() into menu models, gives them to the
 * application and has the shortcuts applied. Work that belongs to windows goes out through the
 * hooks, while the search engine and tab placement actions carry a state that follows the shared
 * settings. Actions and observers capture `this`, so the delegate has to live as long as they can
 * fire.
 */
#include "app/gtk/AppDelegate.h"

#include "base/BrowserSettings.h"
#include "app/MainMenu.h"
#include "base/gtk/MenuItemLabels.h"
#include "base/gtk/ShortcutMenus.h"
#include "data/RecentlyClosed.h"
#include "data/gtk/CreateAppWindowController.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "open/gtk/HistoryWindowController.h"
#include "settings/gtk/SettingsWindowController.h"
#include "workspace/gtk/WindowSizeMenu.h"

namespace quenmar {

AppDelegate::AppDelegate(Gtk::Application& application, bool isGeneratedApp, Hooks hooks)
    : application_(application), isGeneratedApp_(isGeneratedApp), hooks_(std::move(hooks)) {}

// Hooks are tested when an action is activated, not here: an empty hook turns its action into a
// no-op instead of calling an empty std::function, which would throw.
void AppDelegate::addActions() {
    auto add = [this](const char* name, std::function<void()> run) { application_.add_action(name, [run] { run(); }); };
    add("newWorkspace", [this] {
        if (hooks_.newWorkspace) hooks_.newWorkspace();
    });
    add("closeCurrentTab", [this] {
        if (hooks_.closeCurrentTab) hooks_.closeCurrentTab();
    });
    add("terminate", [this] { application_.quit(); });
    add("openChromeWebStore", [this] {
        if (hooks_.openURL) hooks_.openURL(chromeWebStoreExtensionsURL());
    });
    add("showSettings", [] { SettingsWindowController::shared().present(); });
    add("showExtensionSettings", [] { SettingsWindowController::shared().presentPage(SettingsPage::extensions); });
    // No help book comes with the program: say so, as the desktop's help action does without one.
    add("showHelp", [] {
        AlertRequest alert;
        alert.title = QM_TR("Help isn’t available for Quenmar.", "Application interface");
        Dialogs::shared().showAlert(alert, [](int) {});
    });
    // Recently closed tabs and windows: the item follows the list.
    if (!isGeneratedApp_) {
        reopenAction_ = Gio::SimpleAction::create("reopenLastClosedTab");
        reopenAction_->signal_activate().connect([this](const Glib::VariantBase&) {
            if (hooks_.reopenLastClosedTab) hooks_.reopenLastClosedTab();
        });
        // Disabled until updateReopenItem() gets a state from its hook; without that hook it stays
        // disabled.
        reopenAction_->set_enabled(false);
        application_.add_action(reopenAction_);
        recentlyClosedObserver_ = NotificationCenter::defaultCenter().addObserver(kRecentlyClosedDidChange, [this](const Notification&) {
            updateReopenItem();
        });
    }
    if (!isGeneratedApp_) {
        add("showHistory", [] { HistoryWindowController::showHistory(); });
        // With no hook or no front tab the controller is given a null item.
        add("makeApp", [this] { CreateAppWindowController::show(hooks_.frontTabItem ? hooks_.frontTabItem() : nullptr); });
        // No update framework to ask on this system: the item keeps its place and shortcut, greyed out.
        auto checkForUpdates = Gio::SimpleAction::create("checkForUpdates");
        checkForUpdates->signal_activate().connect([this](const Glib::VariantBase&) { updater_.checkForUpdates(); });
        checkForUpdates->set_enabled(false);
        application_.add_action(checkForUpdates);
    }

    const auto& settings = BrowserSettings::shared();
    // The state is the engine's raw value. GTK marks the menu item whose target equals the state,
    // so state and item targets must use the same strings.
    searchEngineAction_ = Gio::SimpleAction::create("changeSearchEngine", Glib::VARIANT_TYPE_STRING,
                                                    Glib::Variant<Glib::ustring>::create(search_engine::rawValue(settings.searchEngine())));
    searchEngineAction_->signal_activate().connect([this](const Glib::VariantBase& value) {
        selectSearchEngine(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
    });
    application_.add_action(searchEngineAction_);

    if (!isGeneratedApp_) {
        tabPlacementAction_ = Gio::SimpleAction::create("changeTabPlacement", Glib::VARIANT_TYPE_STRING,
                                                        Glib::Variant<Glib::ustring>::create(rawValue(settings.tabLayout())));
        // This only stores the choice; the action's state, and with it the mark in the menu, is
        // set by the settings observer below. Any value other than "top" means the sidebar.
        tabPlacementAction_->signal_activate().connect([](const Glib::VariantBase& value) {
            const auto choice = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
            BrowserSettings::shared().setTabLayout(choice == "top" ? BrowserTabLayout::top : BrowserTabLayout::sidebar);
        });
        application_.add_action(tabPlacementAction_);
    }

    // The menus show the settings as they are now, whoever changed them.
    settingsObserver_ = NotificationCenter::defaultCenter().addObserver(kBrowserSettingsDidChange, [this](const Notification&) {
        const auto& current = BrowserSettings::shared();
        searchEngineAction_->set_state(Glib::Variant<Glib::ustring>::create(search_engine::rawValue(current.searchEngine())));
        // A generated app has no tab placement action, so the pointer is null there.
        if (tabPlacementAction_) tabPlacementAction_->set_state(Glib::Variant<Glib::ustring>::create(rawValue(current.tabLayout())));
        rebuildSearchEngineMenu();
    });
}

// Stores the engine chosen in the menu and moves the mark to it. A raw value that matches no
// engine leaves both the settings and the action's state alone.
void AppDelegate::selectSearchEngine(const std::string& rawValue) {
    const auto engine = search_engine::fromRawValue(rawValue);
    if (!engine) return;
    auto& settings = BrowserSettings::shared();
    settings.setSearchEngine(*engine);
    // With an activate handler connected, GIO no longer moves the state by itself, so it is set
    // here.
    searchEngineAction_->set_state(Glib::Variant<Glib::ustring>::create(rawValue));
    // Without a usable template searches would go elsewhere unseen: ask for one where it is entered.
    if (*engine == SearchEngine::custom && !search_engine::customTemplateHost(settings.customSearchURLTemplate())) {
        // The custom engine is already stored at this point and stays chosen even if no template
        // gets entered. The page is presented before its field takes the focus.
        auto& controller = SettingsWindowController::shared();
        controller.presentPage(SettingsPage::general);
        controller.customSearchURLField().grab_focus();
    }
}

void AppDelegate::rebuildSearchEngineMenu() {
    // The settings observer is registered before the menus are built, and a menu layout may lack
    // this submenu, so there may be nothing to fill yet.
    if (!searchEngineMenu_) return;
    const auto& settings = BrowserSettings::shared();
    // The same Gio::Menu is emptied and refilled rather than replaced: the menu bar refers to this
    // object, and a new one would not appear there.
    searchEngineMenu_->remove_all();
    for (const auto& entry : searchEngineMenuItems(search_engine::rawValue(settings.searchEngine()),
                                                   settings.customSearchURLTemplate())) {
        auto item = Gio::MenuItem::create(entry.title, "");
        // The "app." prefix finds the action on the application; the target is what
        // selectSearchEngine() receives as its raw value.
        item->set_action_and_target("app.changeSearchEngine", Glib::Variant<Glib::ustring>::create(entry.rawValue));
        searchEngineMenu_->append_item(item);
    }
}

// Brings the reopen item's enabled state and title in line with the hook's answer. It runs at each
// change of the recently closed list and once at the end of installMenus(), because the list may
// have entries before the first notification.
void AppDelegate::updateReopenItem() {
    if (!reopenAction_ || !hooks_.reopenItemState) return;
    const auto [title, enabled] = hooks_.reopenItemState();
    reopenAction_->set_enabled(enabled);
    // The observer can fire before the menu bar exists; the title is then set by the later call
    // from installMenus().
    if (menubar_) setMenuItemLabel(G_MENU_MODEL(menubar_->gobj()), "app.reopenLastClosedTab", title);
}

void AppDelegate::installMenus() {
    // The actions come first because the menus use what they set up, and updateReopenItem() at the
    // end needs reopenAction_.
    addActions();
    menubar_ = Gio::Menu::create();
    for (const auto& section : mainMenu(isGeneratedApp_)) {
        auto menu = Gio::Menu::create();
        auto group = Gio::Menu::create();
        // Ends the group being filled and adds it as a section, which GTK sets apart from its
        // neighbours. Empty groups are dropped, so item, separator, separator, item gives two
        // sections, and a separator at either end adds nothing.
        auto flush = [&] {
            if (group->get_n_items() > 0) menu->append_section(group);
            // A new group is needed each time: the section just added refers to the old one, and
            // further items would land in it.
            group = Gio::Menu::create();
        };
        for (const auto& entry : section.entries) {
            switch (entry.kind) {
                case MainMenuEntry::Kind::separator:
                    flush();
                    break;
                case MainMenuEntry::Kind::searchEngineMenu:
                    // Stored in the member before the rebuild, which returns early while the
                    // member is null.
                    searchEngineMenu_ = Gio::Menu::create();
                    rebuildSearchEngineMenu();
                    group->append_submenu(entry.title, searchEngineMenu_);
                    break;
                case MainMenuEntry::Kind::tabPlacementMenu:
                    group->append_submenu(entry.title, makeTabPlacementMenu());
                    break;
                case MainMenuEntry::Kind::windowSizeMenu:
                    // The window answers these itself.
                    group->append_submenu(entry.title, makeWindowSizeMenu());
                    break;
                case MainMenuEntry::Kind::item: {
                    auto item = Gio::MenuItem::create(entry.title, entry.action);
                    // Entries without a command ID keep their action but take no part in the
                    // shortcuts.
                    if (!entry.commandID.empty()) shortcut_menus::bind(item, entry.commandID);
                    group->append_item(item);
                    break;
                }
            }
        }
        // No separator follows the last group, so it has to be added here.
        flush();
        menubar_->append_submenu(section.title, menu);
    }
    application_.set_menubar(menubar_);
    // Called once the loop has completed the menu tree, so that all sections are there to be given
    // shortcuts.
    shortcut_menus::install(menubar_, application_);
    // Recently closed tabs and windows.
    updateReopenItem();
    // Only the browser itself runs the updater; its options are set before it is started and asked
    // for a first check.
    if (!isGeneratedApp_) {
        updater_.setAutomaticallyChecksForUpdates(true);
        updater_.setAutomaticallyDownloadsUpdates(true);
        updater_.setUpdateCheckInterval(3600);
        updater_.start();
        updater_.checkForUpdatesInBackground();
    }
}

}  // namespace quenmar
