#pragma once
// What a title bar would do for a window whose content reaches its top edge: the desktop's double-click
// action, filling the visible screen area and restoring from it, following the pointer, and where the
// window's own buttons sit. Frames are in screen coordinates with y growing upwards.
#include <optional>
#include <string>

#include "foundation/JsonConventions.h"

namespace quenmar {

enum class TitleBarDoubleClick { nothing, zoom, minimize, fill };

// "Minimize", "Fill" and "Maximize" name their actions; a missing value zooms; any other value, and any
// window in full screen, does nothing.
TitleBarDoubleClick titleBarDoubleClickAction(const std::optional<std::string>& setting, bool isFullScreen);
// This desktop's title-bar double-click setting in the same terms: "toggle-maximize" maximizes,
// "minimize" minimizes, "none", "lower" and "menu" name no action of ours; unset zooms.
std::optional<std::string> doubleClickSettingFromGtk(const std::optional<std::string>& gtkValue);

// The frame that fills the visible area V: as large as the window may be, anchored at V's top left.
Rect filledFrame(const Rect& visible, double maxWidth, double maxHeight);

// Remembers, per window, the frame from before the last fill.
class WindowFillToggle {
public:
    struct Step {
        Rect frame;           // the frame to give the window
        bool restores = false;
    };
    // The next frame for a window at `current`: back to the frame before the fill while the window still
    // has the filled frame exactly, else a fresh fill (unless the window may not zoom). Nothing for a
    // window that is not resizable, without a screen, or whose owner refuses the fill.
    std::optional<Step> toggle(const Rect& current, const std::optional<Rect>& visible, double maxWidth, double maxHeight,
                               bool isResizable, bool allowsZoom = true);
    bool hasFilledFrame() const { return filled_.has_value(); }

private:
    struct Filled {
        Rect previous;
        Rect filled;
    };
    std::optional<Filled> filled_;
};

// A window moved by hand: its origin follows the pointer, keeping the offset of the press.
Point draggedOrigin(Point origin, Point pressAt, Point pointer);

// The window buttons' frame in a view (coordinates of that view, y upwards): the zoom button's own
// frame when one is given that lies wholly in the content's top 52 points and the window is neither in
// full screen nor asked to ignore it; else 14 x 14 at (65, −33) from the content's top-left corner.
Rect windowButtonsFrame(Point contentTopLeft, const std::optional<Rect>& zoomButton, const Rect& content, bool ignoresFullScreen,
                        bool isFullScreen);

}  // namespace quenmar
