#pragma once
// Real pointer and key input (xdotool) aimed at widgets of this process, while the main loop runs.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>

#include <string>

namespace quenmar::test {

// The X window id of the widget's native surface (a window or a popover); empty when it has none.
std::string xidOf(Gtk::Widget& widget);
// "mousemove --window <xid> X Y" for a point given in the widget's own coordinates.
std::string moveTo(Gtk::Widget& widget, double x, double y);
// Waits until the widget is drawn at the same place in two frames in a row: a layout that reflows after a
// change (a tab closed, a strip resized) moves it between them, and a click aimed before it settles misses.
bool waitUntilStill(Gtk::Widget& widget);
// Runs "xdotool <actions>" and waits for it while the main loop keeps running.
bool xdotool(const std::string& actions, double seconds = 20);
// The first descendant (or the widget itself) that is a label with this text and is drawn.
Gtk::Widget* drawnLabel(Gtk::Widget& root, const std::string& text);
// "mousemove …" onto the middle of the shown menu item with this text; empty while there is none.
std::string aimAtMenuItem(Gtk::Widget& root, const std::string& text);
// Clicks the menu item once it has stood still for a moment (a press that lands while the menu slides is
// lost), and again while the click shows no effect.
::testing::AssertionResult clickMenuItem(Gtk::Widget& menu, const std::string& text, const std::function<bool()>& taken);

}  // namespace quenmar::test
