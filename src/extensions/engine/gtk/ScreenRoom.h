#pragma once
// How much of the screen lies above and below a rectangle of a widget, and how wide the screen is: what
// a popover pointing at it may take and still show whole.
#include <gtkmm.h>

#include <optional>

namespace quenmar {

struct ScreenRoom {
    int above = 0;
    int below = 0;
    int screenWidth = 0;
};

// Nothing while the widget is not on a screen.
std::optional<ScreenRoom> screenRoomAround(Gtk::Widget& widget, const Gdk::Rectangle& rect);

}  // namespace quenmar
