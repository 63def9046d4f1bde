#pragma once
#include <string>

namespace quenmar::test {

// An xdotool command whose button clicks hold the button down as a hand does. xdotool's own click releases
// at once; when the press makes the window lay out, GTK asks the server where the pointer is before it has
// read the release, finds no button down and drops the click.
std::string withHeldClicks(const std::string& xdotoolCommand);

}  // namespace quenmar::test
