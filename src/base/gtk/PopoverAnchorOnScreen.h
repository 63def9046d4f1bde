#pragma once
// Keeps each popover pointing at a place on the screen. With the window partly off the screen the widget a
// popover points at (a menu bar title opened with F10, a button opened with a key) can lie wholly outside
// it; GTK 4.8 then finds no monitor for the popover, logs criticals and lays it out in a nonsense area
// (negative sizes). The popover points instead at the nearest place of the screen, where it would have
// slid to anyway, and at its own widget again once that is back on the screen.
typedef struct _GtkWidget GtkWidget;

namespace quenmar {

// Once per process: every popover is checked as it is shown.
void keepPopoversOnScreen();

// Closes every open popover within the widget. A popover stays pointing at its widget while the window's
// arrangement is rebuilt around it, and is laid out again wherever the widget lands, even past an edge of
// the screen where GTK 4.8 finds no monitor for it: popovers are closed before their widgets are moved.
void closePopoversWithin(GtkWidget* top);

// A menu shown while a mouse button is still held (the page engine opens its context menu at the press)
// takes the pointer before the release comes: GTK then gives the release to the menu, which never saw the
// press, and logs broken accounting of active state for each of its widgets. Such a menu is shown once
// every button is up, right after the release has been handled by the window that had the press.
// Once per process.
void showMenusAfterButtonRelease();

}  // namespace quenmar
