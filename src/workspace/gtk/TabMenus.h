#pragma once
// A browser window's tab context menu (a menu model whose items send window actions with the tab's id) and
// the tab actions only that menu sends.
#include <gtkmm.h>

#include <string>

#include "foundation/WeakReference.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class TabMenus {
public:
    explicit TabMenus(WorkspaceWindowContext& window);
    TabMenus(const TabMenus&) = delete;
    TabMenus& operator=(const TabMenus&) = delete;

    void installActions(Gtk::ApplicationWindow& window);
    // Nothing for an id that names no tab.
    Glib::RefPtr<Gio::Menu> makeContextMenu(const std::string& tabID);
    // Closes every tab but the kept one, or only those below it (nothing in an app window).
    void closeOtherTabs(const std::string& keptID, bool below);
    // What Make an App starts from for the tab: its item or its address; nothing while it has no address.
    static QMItemRef appItemForTab(const WorkspaceTab& tab);

private:
    void closeAllTabs();
    void copyTabURL(const std::string& tabID);
    void makeAppFromTab(const std::string& tabID);

    WorkspaceWindowContext& window_;
    WeakAnchor<TabMenus> anchor_{this};
};

}  // namespace quenmar
