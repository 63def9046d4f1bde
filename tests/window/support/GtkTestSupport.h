#pragma once
// Real widgets in the test process: GTK on the display of the test run.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "support/Wait.h"

namespace quenmar::test {

// Initialises GTK once; false when there is no display (which fails the test: ASSERT_TRUE(ensureGtk())).
bool ensureGtk();
// A fixture's first base: GTK up before the fixture's own widgets are made (SetUp still fails the test
// without a display).
struct GtkFirst {
    GtkFirst() { (void)ensureGtk(); }
};
// Waits until the widget is mapped and its window has painted a frame since the call: what a screenshot or
// a real click needs.
bool waitForPaint(Gtk::Widget& widget);
// Clicks the widget's centre with the real pointer (xdotool) and waits for xdotool to finish; false when
// the widget is not on an X11 window.
bool clickWidget(Gtk::Widget& widget);
// Moves the real pointer to the widget's centre and runs the xdotool actions there ("click 2",
// "click --repeat 3 5"); false when the widget is not on an X11 window.
bool pointAtWidget(Gtk::Widget& widget, const std::string& actions);
// Runs an xdotool command line and waits for it to finish.
bool runXdotool(const std::string& command);
// Moves the real pointer to the screen's bottom-right corner, away from every window, and lets the windows
// handle the leave. Tests start and end with it: a pointer resting on a widget keeps GTK's tooltip hover delay
// running, and GTK 4.8 then looks the pointer up on the surface of a popover or window closed meanwhile
// (criticals).
bool movePointerOffTheWindows();
// Focuses the window and presses the keys (xdotool names: "ctrl+shift+k Escape") with the real keyboard.
bool pressKeys(Gtk::Window& window, const std::string& keys);
// The shown GTK file chooser with the title, within the wait deadline; null when none showed.
GtkWidget* findFileChooser(const std::string& title);
// Picks the path in the chooser titled so and accepts, or cancels without a path; false when none showed.
bool answerFileChooser(const std::string& title, const std::optional<std::string>& path);
// The mapped popover menu among the widget's descendants, or null.
Gtk::PopoverMenu* mappedMenuUnder(Gtk::Widget& root);
// The whole screen of the test run's display as PNG under the artefact folder; returns its path.
std::string screenshotDisplay(const std::string& name);
// The clipboard's text; empty when it holds none or gave no answer within the (scaled) deadline.
std::string clipboardText(double seconds = 5);
// A square PNG of one colour (0xRRGGBBAA), as a site would serve an icon.
std::string pngOfColour(unsigned int rgba, int size);

}  // namespace quenmar::test
