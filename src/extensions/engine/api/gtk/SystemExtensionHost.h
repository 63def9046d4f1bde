#pragma once
// The extension host on this desktop: notifications on the session bus's notification service, the idle
// time from the X11 screen-saver extension and the lock state from the screen saver and logind.
#include <memory>

#include "extensions/engine/api/BrowserExtensionHost.h"

namespace quenmar {

// Seconds since the last key or pointer input on the default display; not a number when the display is
// not X11 or lacks the screen-saver extension.
double x11IdleSeconds();

std::unique_ptr<BrowserExtensionHost> makeSystemExtensionHost();

}  // namespace quenmar
