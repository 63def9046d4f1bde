#pragma once
// Keeps each popover pointing at a place on the screen. With the window partly off the screen the widget a
// popover points at (a menu bar title opened with F10, a button opened with a key) can lie wholly outside
// it; GTK 4.8 then finds no monitor for the popover, logs criticals and lays it out in a nonsense area
// (negative sizes). The popover points instead at the nearest place of the screen, where it would have
// slid to anyway, and at its own widget again once that is back on the screen.
namespace quenmar {

// Once per process: every popover is checked as it is shown.
void keepPopoversOnScreen();

}  // namespace quenmar
