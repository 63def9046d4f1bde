#include "app/gtk/DisplayLossReport.h"

// Before the X11 headers, whose macros (Status, None) would reach it.
#include "app/ProgramEntry.h"

#include <gdk/x11/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <optional>
#include <string>

namespace quenmar {
namespace {

// Made while the display is there: the handler runs with the connection already broken.
std::string& lostMessage() {
    static auto* message = new std::string;
    return *message;
}

int onDisplayLost(Display*) {
    std::fprintf(stderr, "%s\n", lostMessage().c_str());
    // As the toolkit's own handler does: the connection is gone, and exit handlers would use it.
    ::_exit(1);
}

}  // namespace

void reportDisplayLoss() {
    auto* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    const char* name = g_getenv("DISPLAY");
    lostMessage() = displayLostMessage(name ? std::optional<std::string>(name) : std::nullopt);
    // The toolkit sets its handler when it opens the display; this one takes its place.
    XSetIOErrorHandler(onDisplayLost);
}

}  // namespace quenmar
