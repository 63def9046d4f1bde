#pragma once
// A window's frame kept in the user defaults under a name of its own, as the window is resized, and
// given back to the window the next time it is made. The windows cannot read or set their position
// here: a stored position is kept and written back as it was.
#include <optional>
#include <string>

#include "base/BrowserSettingsStorage.h"
#include "foundation/JsonConventions.h"

namespace quenmar::frame_autosave {

// "NSWindow Frame <name>".
std::string key(const std::string& name);
// The stored frame, when it has a positive, finite width and height.
std::optional<Rect> stored(const BrowserSettingsStorage& defaults, const std::string& name);
// The frame to store for a window of this size: the stored position (none: the origin), the new size.
Rect updated(const std::optional<Rect>& stored, double width, double height);
void store(BrowserSettingsStorage& defaults, const std::string& name, const Rect& frame);

}  // namespace quenmar::frame_autosave
