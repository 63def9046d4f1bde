/*
 * Supplies the extension host with its three system sources: a notification centre, a function for
 * the idle time and one for the lock state. The idle time is read afresh from the X server at each
 * call, and each way it can fail gives NAN.
 */
#include "extensions/engine/api/gtk/SystemExtensionHost.h"

#include <cmath>

#include "extensions/engine/api/ScreenLockMonitor.h"
#include "extensions/engine/api/SystemExtensionNotificationCenter.h"

// Last: Xlib defines macros (Status, Bool) that clash with our names.
#include <X11/extensions/scrnsaver.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

namespace quenmar {

double x11IdleSeconds() {
    GdkDisplay* display = gdk_display_get_default();
    // Under Wayland the default display is not an X11 one, and the Xlib calls below would be
    // invalid on it.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return NAN;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    int eventBase = 0, errorBase = 0;
    if (!XScreenSaverQueryExtension(xdisplay, &eventBase, &errorBase)) return NAN;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return NAN;
    double seconds = NAN;
    // The server counts in milliseconds: 2500 becomes 2.5. A failed query leaves NAN, and the info
    // block is freed either way.
    if (XScreenSaverQueryInfo(xdisplay, gdk_x11_display_get_xrootwindow(display), info)) seconds = info->idle / 1000.0;
    XFree(info);
    return seconds;
}

std::unique_ptr<BrowserExtensionHost> makeSystemExtensionHost() {
    // The lambda shares ownership, so the monitor lives as long as the host keeps the function.
    std::shared_ptr<ScreenLockMonitor> lock = ScreenLockMonitor::forSystem();
    return std::make_unique<BrowserExtensionHost>(SystemExtensionNotificationCenter::forSessionBus(), &x11IdleSeconds,
                                                  [lock] { return lock->isLocked(); });
}

}  // namespace quenmar
