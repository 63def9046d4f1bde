#pragma once
// Real widgets in the test process: GTK on the display of the test run.
#include <gtkmm.h>

#include <string>

namespace quenmar::test {

// Initialises GTK once; false when there is no display.
bool ensureGtk();
// Runs the main loop for a while so that widgets lay out and paint.
void spinMainLoop(double seconds);
// The whole screen of the test run's display as PNG under the artefact folder; returns its path.
std::string screenshotDisplay(const std::string& name);
// A square PNG of one colour (0xRRGGBBAA), as a site would serve an icon.
std::string pngOfColour(unsigned int rgba, int size);

}  // namespace quenmar::test
