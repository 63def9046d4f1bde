/*
 * Converts a window frame to and from text under a prefixed defaults key.
 */
#include "base/WindowFrameAutosave.h"

#include <cmath>

namespace quenmar::frame_autosave {

std::string key(const std::string& name) { return "NSWindow Frame " + name; }

std::optional<Rect> stored(const BrowserSettingsStorage& defaults, const std::string& name) {
    const auto text = defaults.string(key(name));
    if (!text) return std::nullopt;
    const auto frame = rectFromString(*text);
    // NaN compares false with everything, so the <= 0 tests alone would let it through.
    if (!frame || !std::isfinite(frame->width) || !std::isfinite(frame->height) || frame->width <= 0 || frame->height <= 0) return std::nullopt;
    return frame;
}

// A stored frame at (40, 60) of 800 by 600, updated to 900 by 700, stays at (40, 60).
Rect updated(const std::optional<Rect>& stored, double width, double height) {
    Rect frame = stored.value_or(Rect{});
    frame.width = width;
    frame.height = height;
    return frame;
}

void store(BrowserSettingsStorage& defaults, const std::string& name, const Rect& frame) {
    const auto text = rectToString(frame);
    if (defaults.string(key(name)) == text) return;
    defaults.set(key(name), text);
}

}  // namespace quenmar::frame_autosave
