#pragma once
// Shows the launch's first window in the order that gets its page to the screen soonest. On software GL
// the window's surface set-up and its first frame each hold the main loop for a long while, and the page
// needs the loop between them: WebKit hands the load to its new web process on a later turn, and the
// navigation and response decisions come back to this thread. So: one turn for WebKit, then the surface
// (while the web process starts), then the window is mapped once the page has committed or after a short
// wait at most.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>

namespace quenmar {

// `window` answers the window while it is still open. `page`: the view whose load goes first (nothing or
// no address: the window is shown at once). `show` maps the window and runs exactly once, also when the
// window has gone meanwhile (it checks what is left).
// `waitForPage`: the ready surface waits (a short while at most) for the page to commit, so that a single
// launch has its page requested before the first frame. A restore passes false: its window paints as soon
// as its surface is ready, the page following while the other windows come back.
void revealLaunchWindow(std::function<Gtk::Window*()> window, WebKitWebView* page, std::function<void()> show, bool waitForPage = true);

}  // namespace quenmar
