/*
 * Answers, as arithmetic on frames and strings, what a title bar would do for the window: which
 * action a double-click takes, which frame fills the screen or restores the window, and where its
 * buttons sit. doubleClickSettingFromGtk turns GTK's setting into the words that
 * titleBarDoubleClickAction compares. Only WindowFillToggle keeps state between calls.
 */
#include "workspace/chrome/WindowDraggingRules.h"

#include <algorithm>

namespace quenmar {

TitleBarDoubleClick titleBarDoubleClickAction(const std::optional<std::string>& setting, bool isFullScreen) {
    if (isFullScreen) return TitleBarDoubleClick::nothing;
    if (!setting) return TitleBarDoubleClick::zoom;
    if (*setting == "Minimize") return TitleBarDoubleClick::minimize;
    if (*setting == "Fill") return TitleBarDoubleClick::fill;
    if (*setting == "Maximize") return TitleBarDoubleClick::zoom;
    return TitleBarDoubleClick::nothing;
}

std::optional<std::string> doubleClickSettingFromGtk(const std::optional<std::string>& gtkValue) {
    if (!gtkValue || gtkValue->empty()) return std::nullopt;
    if (*gtkValue == "toggle-maximize") return std::string("Maximize");
    if (*gtkValue == "minimize") return std::string("Minimize");
    return *gtkValue;  // "none", "lower", "menu": nothing of ours
}

Rect filledFrame(const Rect& visible, double maxWidth, double maxHeight) {
    const double width = std::min(maxWidth, visible.width);
    const double height = std::min(maxHeight, visible.height);
    // With y growing upwards the top edge is y + height, so a capped height raises the origin: y
    // 40, height 860 and a limit of 700 give 40 + 860 - 700 = 200.
    return Rect{visible.x, visible.y + visible.height - height, width, height};
}

std::optional<WindowFillToggle::Step> WindowFillToggle::toggle(const Rect& current, const std::optional<Rect>& visible, double maxWidth,
                                                               double maxHeight, bool isResizable, bool allowsZoom) {
    if (!isResizable || !visible) return std::nullopt;
    // Only an exact match restores: a window moved or resized since its fill is filled afresh, and
    // its current frame then replaces the remembered one.
    if (filled_ && filled_->filled == current) {
        const Rect previous = filled_->previous;
        filled_.reset();
        return Step{previous, true};
    }
    const Rect target = filledFrame(*visible, maxWidth, maxHeight);
    if (!allowsZoom) return std::nullopt;
    filled_ = Filled{current, target};
    return Step{target, false};
}

Point draggedOrigin(Point origin, Point pressAt, Point pointer) {
    return Point{origin.x + pointer.x - pressAt.x, origin.y + pointer.y - pressAt.y};
}

Rect windowButtonsFrame(Point base, const std::optional<Rect>& zoomButton, const Rect& content, bool ignoresFullScreen, bool isFullScreen) {
    const Rect fallback{base.x + 65, base.y - 33, 14, 14};
    if (ignoresFullScreen || isFullScreen || !zoomButton) return fallback;
    const Rect& b = *zoomButton;
    // Written as negations so that a NaN size also falls back, as zero and negative ones do.
    if (!(b.width > 0) || !(b.height > 0)) return fallback;
    const Rect strip{content.x, content.y + content.height - 52, content.width, 52};
    const bool inside = b.x >= strip.x && b.y >= strip.y && b.x + b.width <= strip.x + strip.width && b.y + b.height <= strip.y + strip.height;
    return inside ? b : fallback;
}

}  // namespace quenmar
