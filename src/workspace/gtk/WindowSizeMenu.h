#pragma once
// The submenus the main menu and each window's workspace menu share. The window-size menu: custom width
// and height, then the device presets; its items are the key window's "win.changeScreenSize" with the
// size's tag. The tab-placement menu: Top and Left, sent to the application.
#include <giomm.h>

namespace quenmar {

Glib::RefPtr<Gio::Menu> makeWindowSizeMenu();
Glib::RefPtr<Gio::Menu> makeTabPlacementMenu();

}  // namespace quenmar
