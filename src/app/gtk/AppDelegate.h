#pragma once
// The application's menus and the actions that work without a window in front: a new window, closing
// the current tab, making an app, the store, the search engine and tab placement choices, updates.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "base/AppUpdater.h"
#include "data/QMItem.h"
#include "foundation/NotificationCenter.h"

namespace quenmar {

class AppDelegate {
public:
    struct Hooks {
        std::function<void()> newWorkspace;
        std::function<void()> closeCurrentTab;
        std::function<void(const std::string&)> openURL;
        // Recently closed tabs and windows: reopen the newest; the reopen item's title and whether it is enabled.
        std::function<void()> reopenLastClosedTab;
        std::function<std::pair<std::string, bool>()> reopenItemState;
        // What Make an App starts from: the front window's tab; nothing without one.
        std::function<std::shared_ptr<QMItem>()> frontTabItem;
    };

    AppDelegate(Gtk::Application& application, bool isGeneratedApp, Hooks hooks);

    // Builds the main menu for the mode, installs its actions and applies the user's shortcuts.
    void installMenus();
    Glib::RefPtr<Gio::Menu> menubar() const { return menubar_; }
    AppUpdater& updater() { return updater_; }

private:
    void addActions();
    void rebuildSearchEngineMenu();
    void selectSearchEngine(const std::string& rawValue);
    // Recently closed tabs and windows.
    void updateReopenItem();

    Gtk::Application& application_;
    bool isGeneratedApp_;
    Hooks hooks_;
    AppUpdater updater_;
    Glib::RefPtr<Gio::Menu> menubar_;
    Glib::RefPtr<Gio::Menu> searchEngineMenu_;
    Glib::RefPtr<Gio::SimpleAction> searchEngineAction_;
    Glib::RefPtr<Gio::SimpleAction> tabPlacementAction_;
    ObserverToken settingsObserver_;
    // Recently closed tabs and windows.
    Glib::RefPtr<Gio::SimpleAction> reopenAction_;
    ObserverToken recentlyClosedObserver_;
};

}  // namespace quenmar
