#pragma once
// The window chrome over the page: the border ring, where the floating menu, sidebar and update buttons
// sit, when they show, and which clicks the chrome takes. Rectangles are in the chrome's coordinates with
// y growing upwards.
#include "foundation/JsonConventions.h"

namespace quenmar::chrome {

inline constexpr double kEdgeWidth = 8;
inline constexpr double kDefaultWindowCornerRadius = 10;
// Seconds after the pointer left before the floating controls hide, and the fade's length.
inline constexpr double kHideDelay = 0.3;
inline constexpr double kFadeDuration = 0.18;

struct Point {
    double x = 0, y = 0;
};

struct ChromeState {
    bool isBorderTransparent = false;
    bool isFullScreen = false;
    bool areTabsVisible = false;
    bool isSidebarAvailable = true;
    bool isHoveringMenu = false;
    bool isHoveringSidebar = false;
    bool isHoveringWindowControls = false;
    bool isMenuOpen = false;
    bool isLoading = false;
    bool hasActiveDownloads = false;
    bool isUpdateReady = false;
    // Room kept along the top edge for a strip of tabs laid over the chrome: the content starts below it.
    double topBand = 0;
};

// The page area: the bounds, inset by the ring unless the border is transparent or in full screen, and
// below the top band when there is one.
Rect contentFrame(const Rect& bounds, const ChromeState& state);
// The inner corners follow the window's, 8 points in, never under 7.
double contentCornerRadius(double windowCornerRadius);
// The corner radius the page area gets: none in full screen, the window's own with a transparent border
// (none under a top band, whose straight edge it meets).
double pageCornerRadius(const ChromeState& state, double windowCornerRadius);

// The floating controls. reference: the area the menu is centred over (the page, else the content frame).
Rect menuGlassFrame(const Rect& reference, const Rect& content);
Rect sidebarGlassFrame(const Rect& content);
Rect updateGlassFrame(const Rect& content);

// Where the pointer counts as near a control; empty when it cannot show.
Rect menuHoverRect(const Rect& menuGlass, const Rect& bounds, const ChromeState& state);
Rect sidebarHoverRect(const Rect& sidebarGlass, const Rect& bounds, const ChromeState& state);
// The window buttons' area grown by 4 on each side and up to the top of the window.
Rect windowControlsHoverRect(const Rect& buttons, double top);

bool shouldShowMenu(const ChromeState& state);
bool shouldShowSidebarButton(const ChromeState& state);
bool shouldShowUpdateButton(const ChromeState& state);
bool shouldShowWindowButtons(const ChromeState& state);

bool contains(const Rect& rect, Point point);
bool isEmpty(const Rect& rect);

enum class ChromeHit { page, menuButton, sidebarButton, updateButton, windowDrag };
struct ChromeFrames {
    Rect bounds, menuGlass, sidebarGlass, updateGlass;
};
// Who gets a press at `point`. The ring drags the window; with a transparent border there is no ring to
// grab and the page's own edge (its scroll bar) keeps the press.
ChromeHit hitTest(Point point, const ChromeFrames& frames, const ChromeState& state);

// The sidebar layout's window content size for a page size: the sidebar and its divider while shown,
// and the ring on both sides unless the border is transparent or in full screen.
struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
Size sidebarWindowContentSize(Size page, bool sidebarVisible, double sidebarWidth, const ChromeState& state);

// y-upwards rectangles in a view `height` high, as the toolkit's y-downwards ones and back.
Rect flipped(const Rect& rect, double height);

}  // namespace quenmar::chrome
