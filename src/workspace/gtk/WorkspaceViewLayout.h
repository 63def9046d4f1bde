#pragma once
// The toolkit side of a window's tab arrangement: its own view, the slot that hosts the page area, the
// places popovers and fly-in animations start or end, and the tab menu it shows.
#include <gtkmm.h>

#include <optional>

#include "foundation/Url.h"
#include "web/TabSchedules.h"
#include "workspace/WorkspaceLayout.h"

namespace quenmar {

// A rectangle in a widget's own coordinates.
struct WorkspaceAnchor {
    Gtk::Widget* widget = nullptr;
    Gdk::Rectangle rect;
};

class WorkspaceViewLayoutActions : public WorkspaceLayoutActions {
public:
    // The context menu for a tab; nothing shows none.
    virtual Glib::RefPtr<Gio::MenuModel> menuForTab(const std::string& id) = 0;
    // The menu of the arrangement's empty space; nothing shows none.
    virtual Glib::RefPtr<Gio::MenuModel> menuForEmptySpace() { return nullptr; }
    virtual void scheduleUnload(const std::string& tabID, const SidebarScheduleRequest& request) {}
    virtual void scheduleOpen(const std::string& pinID, const SidebarScheduleRequest& request) {}
    virtual void changeVolume(const std::string& tabID, double volume, bool isTracking) {}
    virtual void endVolumeAdjustment(const std::string& tabID) {}
    virtual void openInNewTab(const Url& url) {}
    // Opens an address in the window: a tab already showing it is selected, else a tab loads it.
    virtual void open(const Url& url) {}
    // Selects the tab and lets the user edit its address.
    virtual void editAddress(const std::string& tabID) {}
};

class WorkspaceViewLayout : public WorkspaceLayout {
public:
    virtual Gtk::Widget& view() = 0;
    virtual void attach(Gtk::Widget& page) = 0;
    virtual void detachPage() = 0;
    // Not owned; null detaches (the arrangement then reports nothing).
    virtual void setActions(WorkspaceViewLayoutActions* actions) = 0;

    // Where the downloads popover opens and a started download flies to; nothing means the window's own
    // downloads button.
    virtual std::optional<WorkspaceAnchor> downloadsAnchor() const = 0;
    virtual std::optional<WorkspaceAnchor> downloadFlightTarget() const = 0;
    // Whether the arrangement floats its own workspace menu button over the page (shown only while the tabs
    // are hidden); the window's corner button stands in for it otherwise.
    virtual bool hasOwnMenuButton() const { return false; }
    // That button while it is on screen, where the workspace menu drops from; nothing otherwise.
    virtual std::optional<WorkspaceAnchor> menuAnchor() const { return std::nullopt; }
    // The workspace menu hangs from that button: it stays on screen while the menu is open.
    virtual void setWorkspaceMenuOpen(bool) {}
    // The extensions button, where the extensions list and extension popups open; nothing when it is not
    // on screen.
    virtual std::optional<WorkspaceAnchor> extensionsAnchor() const = 0;
    // The site icon of a tab's row; nothing when it is not visible.
    virtual std::optional<WorkspaceAnchor> iconAnchor(const std::string& tabID) const = 0;
    // Where a page just saved flies to: the icon of the saved link's row, or what stands for the saved
    // links when the row is not on screen; nothing: the page is saved without a flight.
    virtual std::optional<WorkspaceAnchor> savedLinkIconAnchor(const std::string& linkID) const { return std::nullopt; }

    // The first tab that does not fit where the tabs are shown; a tab opened in the background goes before
    // it. Nothing: every tab shows, and new background tabs go last.
    virtual std::optional<std::string> firstHiddenTabID() const { return std::nullopt; }

    // Whether the tabs stand in a column beside the page (the sidebar, the plain list), not in a row above it.
    virtual bool showsTabsInColumn() const { return true; }
    // Whether the arrangement has a field that searches tabs and history.
    virtual bool hasTabSearch() const { return false; }
    // Shows that field with the keyboard in it and its text selected.
    virtual void focusTabSearch() {}
    // The sidebar's width, which a new window takes from the one in front; nothing without a sidebar.
    virtual std::optional<double> sidebarWidth() const { return std::nullopt; }
    virtual void setSidebarWidth(double) {}

    // Shows the tab's context menu at its row; false when there is no menu or no row.
    virtual bool showTabMenu(const std::string& id) = 0;
    virtual Gtk::PopoverMenu* tabMenu() = 0;
};

}  // namespace quenmar
