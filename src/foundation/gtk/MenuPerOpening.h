#pragma once
// A context menu made anew for each opening. A closed popover menu left parented keeps the pointer: GTK hands
// it the next click on the window below, though it is hidden, and that click is lost. Each menu here is taken
// out once it has closed, in an idle after the close (the click that chose its item is still being handled
// during the close), and is never put back: taking a closed menu out and back in crashed GTK.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenmar {

struct MenuLook {
    const char* name = nullptr;
    bool hasArrow = false;
    std::optional<Gtk::PositionType> position;
    std::optional<Gtk::Align> halign;
    // Tooltips of widgets outside the menu stay away while it is open (see PopoverTooltips).
    bool quietsTooltips = false;

    // A context menu at a point: no arrow, hanging from the point.
    static MenuLook atPoint(const char* name) { return {name, false, Gtk::PositionType::BOTTOM, Gtk::Align::START, true}; }
};

class MenuPerOpening {
public:
    explicit MenuPerOpening(MenuLook look = {});
    ~MenuPerOpening();
    MenuPerOpening(const MenuPerOpening&) = delete;
    MenuPerOpening& operator=(const MenuPerOpening&) = delete;

    // A new menu of the model, parented to the widget, pops up pointing at the rectangle in the widget's
    // coordinates (none: the whole widget). The menu of an earlier opening goes first. Never parent it to a
    // list box, which takes each child for a row: give it a widget beside the list (PopoverHost).
    Gtk::PopoverMenu& popup(Gtk::Widget& parent, const Glib::RefPtr<Gio::MenuModel>& model,
                            const std::optional<Gdk::Rectangle>& pointingTo = std::nullopt);
    // The menu of the latest opening, open or closed, until it has gone; null otherwise.
    Gtk::PopoverMenu* menu() const { return menu_.get(); }
    bool isOpen() const { return menu_ && menu_->get_visible(); }

    // Runs each time a menu closes, before it goes.
    std::function<void()> onClosed;

private:
    void retire();
    void dropRetiredSoon();

    MenuLook look_;
    std::unique_ptr<Gtk::PopoverMenu> menu_;
    sigc::connection parentGone_;
    // Menus taken out while their opening's events may still be handled; deleted in an idle.
    std::vector<std::unique_ptr<Gtk::PopoverMenu>> retired_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenmar
