#pragma once
// The window-size menu: custom width and height, then the device presets. Its items are the key window's
// "win.changeScreenSize" with the size's tag, so the same menu serves the main menu and each window.
#include <giomm.h>

namespace quenmar {

Glib::RefPtr<Gio::Menu> makeWindowSizeMenu();

}  // namespace quenmar
