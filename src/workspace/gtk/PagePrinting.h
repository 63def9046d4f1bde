#pragma once
// The engine's print dialog for a page, over its window.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>

namespace quenmar {

// Runs the dialog in its own loop; done is called once, when the print has ended or was cancelled, and may
// come after the window has gone.
void printWithDialog(WebKitWebView* view, Gtk::Window& parent, std::function<void()> done);

}  // namespace quenmar
