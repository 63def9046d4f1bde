#pragma once
// A browser window's workspace menu and the window-level actions it offers: showing or hiding the tab list,
// the window size and always on top.
#include <gtkmm.h>

#include <string>

#include "foundation/WeakReference.h"
#include "workspace/gtk/WorkspaceMenu.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class WindowMenu {
public:
    // pageArea: the page's part of the window, whose size the window sizes set; chrome: the floating
    // controls with the menu button.
    WindowMenu(WorkspaceWindowContext& window, Gtk::Overlay& pageArea, WorkspaceWindowChrome& chrome);
    WindowMenu(const WindowMenu&) = delete;
    WindowMenu& operator=(const WindowMenu&) = delete;

    // Puts the floating controls over the page and adds the menu's window actions.
    void install(Gtk::ApplicationWindow& window);
    Glib::RefPtr<Gio::Menu> makeWorkspaceMenu();
    void showWorkspaceMenu();
    void toggleTabSidebar();
    std::string tabsToggleTitle();
    // The main menu's item shows the title for the window in front.
    void updateTabsToggleTitle();
    // False when nothing was applied (no window, an unusable size).
    bool setPageSize(double width, double height);
    // A preset's tag, or a custom size's, which asks for the size first.
    void changeScreenSize(int tag);
    bool isAlwaysOnTop();
    void alwaysOnTopAction();

private:
    WorkspaceWindowContext& window_;
    Gtk::Overlay& pageArea_;
    WorkspaceWindowChrome& chrome_;
    WeakAnchor<WindowMenu> anchor_{this};
};

}  // namespace quenmar
