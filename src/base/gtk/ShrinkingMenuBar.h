#pragma once
// A window whose menu bar does not hold it wide. GTK gives the bar the width of all its titles as its least,
// and the window can be no narrower: a window opened by a page at the width the page asked kept that much
// more. Here the titles keep their widths from the left and those past the window's edge are cut off.
#include <gtkmm.h>

namespace quenmar {

void letMenuBarShrink(Gtk::Window& window);

}  // namespace quenmar
