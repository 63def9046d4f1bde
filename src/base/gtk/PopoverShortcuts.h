#pragma once
// A popover holds the keyboard while it shows, and its key presses do not reach the window's shortcuts:
// this hands a press with Ctrl, Alt or Super that the popover left alone to the application's accelerators.
#include <gtkmm.h>

namespace quenmar {

void forwardApplicationShortcuts(Gtk::Popover& popover);
// The actions bound to the key press, run on the widget's window; false when none is bound.
bool activateApplicationShortcut(Gtk::Widget& widget, guint keyval, Gdk::ModifierType state);

}  // namespace quenmar
