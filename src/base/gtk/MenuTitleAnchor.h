#pragma once
// Keeps a menu bar title's menu pointing at a place on the screen. With the window partly off the screen a
// title can lie wholly outside it; GTK 4.8 then finds no monitor for the menu, logs criticals and lays the
// menu out in a nonsense area (negative sizes). The menu points instead at the nearest place of the screen,
// where it would have slid to anyway.
#include <gtk/gtk.h>

namespace quenmar {

// For a title about to open its menu.
void keepTitleMenuOnScreen(GtkWidget* title);

}  // namespace quenmar
