#pragma once
// Shows the launch's first window in the order that gets both the window and its page to the screen soonest.
// The page's load is handed to WebKit first; the window is mapped one low-priority turn later, once WebKit has
// passed the load on to its new web process. Until the page paints, the view shows its own background under
// the painted chrome, so the window need not wait for the page.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>

namespace quenmar {

// `window` answers the window while it is still open. `page`: the view whose load goes first (nothing or
// no address: the window is shown at once). `show` maps the window and runs exactly once, also when the
// window has gone meanwhile (it checks what is left).
void revealLaunchWindow(std::function<Gtk::Window*()> window, WebKitWebView* page, std::function<void()> show);

}  // namespace quenmar
