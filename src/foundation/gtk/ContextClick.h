#pragma once
// A secondary click that opens a context menu once the button is up. A menu shown while the button was still
// held took the release for its own, and its first chosen item then closed it instead of running.
#include <gtkmm/gestureclick.h>

#include <functional>

namespace quenmar {

// claims: asked on the press; true claims the press for the menu (the default: every press). open: runs at
// the release, or when GTK gives the press up before it (the pointer moved away, or the press was cancelled).
Glib::RefPtr<Gtk::GestureClick> makeContextClick(std::function<void(double x, double y)> open,
                                                 std::function<bool(double x, double y)> claims = {});

}  // namespace quenmar
