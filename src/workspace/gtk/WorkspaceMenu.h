#pragma once
// The floating controls over a window's page area: the workspace menu button and the downloads button
// with its popover. They report presses through callbacks; the window controller decides what happens.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/gtk/MenuPerOpening.h"
#include "web/gtk/DownloadsViewController.h"

namespace quenmar {

class WorkspaceWindowChrome {
public:
    WorkspaceWindowChrome();
    ~WorkspaceWindowChrome();
    WorkspaceWindowChrome(const WorkspaceWindowChrome&) = delete;
    WorkspaceWindowChrome& operator=(const WorkspaceWindowChrome&) = delete;

    Gtk::Widget& view() { return box_; }
    Gtk::Button& menuButton() { return menuButton_; }
    Gtk::Button& downloadsButton() { return downloadsButton_; }

    // Drops the menu from the menu button, or from a rectangle of another widget of the window (an
    // arrangement's own button), which must stay mapped while it is open; the menu closes by itself when an
    // item is chosen.
    void showMenu(const Glib::RefPtr<Gio::MenuModel>& menu);
    void showMenu(const Glib::RefPtr<Gio::MenuModel>& menu, Gtk::Widget& anchor, const Gdk::Rectangle& rect);
    // The corner's menu button, for windows whose arrangement floats no menu button of its own. Hidden, it
    // takes no clicks from the page below it.
    void setMenuButtonShown(bool shown) { menuButton_.set_visible(shown); }
    bool isMenuVisible() const { return menu_.isOpen(); }
    // The menu of the latest opening until it has gone after closing.
    Gtk::PopoverMenu* menu() { return menu_.menu(); }

    // The downloads button shows while there are downloads: a count of running ones and a mark for unseen ones.
    void updateDownloads(bool hasDownloads, int activeCount, std::optional<double> progress, bool hasUnviewed);
    // The downloads popover, its list made on first use.
    bool isDownloadsPopoverVisible() const { return downloadsPopover_.get_visible(); }
    void showDownloadsPopover();
    // The popover pointing at a rectangle of another widget of the window (an arrangement's own button).
    void showDownloadsPopover(Gtk::Widget& anchor, const Gdk::Rectangle& rect);
    void closeDownloadsPopover() { downloadsPopover_.popdown(); }
    DownloadsViewController* downloadsList() { return downloadsList_; }

    std::function<void()> onMenu;
    // The workspace menu closed, however it was opened.
    std::function<void()> onMenuClosed;
    std::function<void()> onDownloads;
    std::function<void()> onDownloadsPopoverClosed;

private:
    void popUpDownloads(Gtk::Widget& anchor, const Gdk::Rectangle& rect);
    // The rectangle of the widget in the box's coordinates.
    Gdk::Rectangle inBox(Gtk::Widget& anchor, const Gdk::Rectangle& rect);

    Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Button downloadsButton_;
    Gtk::Button menuButton_;
    Gtk::Popover downloadsPopover_;
    DownloadsViewController* downloadsList_ = nullptr;  // owned by the popover once made
    MenuPerOpening menu_{{.name = "workspace-menu", .hasArrow = true, .position = Gtk::PositionType::BOTTOM}};
};

}  // namespace quenmar
