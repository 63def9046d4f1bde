#pragma once
// What a title bar would do, for views that reach a workspace window's top edge: this desktop's
// double-click action, the fill toggle, dragging the window from an empty area, and where the
// window's own buttons would sit.
#include <gtkmm.h>

#include <functional>

#include "workspace/chrome/WindowDraggingRules.h"

namespace quenmar::workspace_window_dragging {

// This desktop's choice for a title-bar double click ("gtk-titlebar-double-click").
TitleBarDoubleClick doubleClickAction(const Gtk::Window& window);
void performTitleBarDoubleClick(Gtk::Window& window);
// Gives the window the size of its monitor's work area, or back the size it had before.
void toggleFill(Gtk::Window& window);
// A press in a drag area (a GestureClick on `area`): a double click runs the double-click action.
// Nothing in full screen.
void handlePress(Gtk::GestureClick& gesture, int pressCount, double x, double y, Gtk::Widget& area);
// Lets the window manager move the window once a press that starts where `startsMove` allows turns into
// a drag. A press alone keeps the pointer: handing it over at the press breaks GTK's record of the
// pressed widgets when the release still comes to the window. Nothing in full screen.
void moveWindowOnDrag(Gtk::Widget& area, Gtk::PropagationPhase phase, std::function<bool(double x, double y)> startsMove);
// The buttons' frame in the view (GTK coordinates): this window keeps its buttons in the title bar, so
// it is the fixed frame from the content's top-left corner.
Gdk::Rectangle windowButtonsFrame(Gtk::Widget& view, bool ignoresFullScreen);
// The frame of the real buttons (a laid-out widget) while they sit in the view's top band; the fixed
// frame above otherwise.
Gdk::Rectangle windowButtonsFrame(Gtk::Widget& view, Gtk::Widget* buttons, bool ignoresFullScreen);

}  // namespace quenmar::workspace_window_dragging
