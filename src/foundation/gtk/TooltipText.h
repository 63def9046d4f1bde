#pragma once
// Tooltips set without asking the X server. GTK looks up where the pointer is (a round trip to the
// display server) every time a visible widget's tooltip is set, also for widgets that are not on screen;
// windows build hundreds of tooltips, so that added up to long stalls while windows were made.
#include <gtkmm.h>

namespace quenmar {

// Same result as Gtk::Widget::set_tooltip_text. An unchanged text costs nothing; a widget that is not on
// screen gets its text without the lookup (no tooltip can be showing for it).
void setTooltipText(Gtk::Widget& widget, const Glib::ustring& text);

}  // namespace quenmar
