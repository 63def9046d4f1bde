#pragma once
// A popover that closes keeps the pointer: GTK hands it the next click on the window below, though it is
// hidden, and that click is lost (a right-click after choosing a menu item opened nothing). Taking the closed
// popover out and putting it back in the same place makes GTK look for the widget under the pointer again.
#include <gtkmm.h>

namespace quenmar {

// Call once, when the popover is made and parented.
void releasePointerWhenClosed(Gtk::Popover& popover);

}  // namespace quenmar
