/*
 * Works out the chrome's geometry and who gets a press, from rectangles and a ChromeState that is
 * read but not changed. The glass frames are placed relative to the content area, and the hover
 * rectangles are grown from the glass frames. hitTest asks the same shouldShow functions that
 * decide visibility, so a hidden button takes no press. As y grows upwards, a rectangle's y is its
 * bottom edge and maxY its top.
 */
#include "workspace/chrome/ChromeRules.h"

#include <algorithm>

namespace quenmar::chrome {

namespace {
double maxY(const Rect& r) { return r.y + r.height; }
double maxX(const Rect& r) { return r.x + r.width; }
// Nothing stops the size from going negative when the rectangle is smaller than both insets;
// isEmpty treats such a result as empty.
Rect inset(const Rect& r, double dx, double dy) { return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy}; }
}  // namespace

Rect contentFrame(const Rect& bounds, const ChromeState& state) {
    // The band is measured from the top of the bounds, so it replaces the ring there instead of
    // adding to it. Bounds 600 high from y 0 with a ring and a band of 40 give y 8 and height 552,
    // ending at 560.
    Rect frame = state.isBorderTransparent || state.isFullScreen ? bounds : inset(bounds, kEdgeWidth, kEdgeWidth);
    // Never a negative height in a window lower than the band.
    if (state.topBand > 0) frame.height = std::max(maxY(bounds) - state.topBand - frame.y, 0.0);
    return frame;
}

// The default window radius of 10 would leave 2, so 7 is used; a radius of 20 gives 12.
double contentCornerRadius(double windowCornerRadius) { return std::max(windowCornerRadius - kEdgeWidth, 7.0); }

double pageCornerRadius(const ChromeState& state, double windowCornerRadius) {
    if (state.isFullScreen) return 0;
    if (state.isBorderTransparent) return state.topBand > 0 ? 0 : windowCornerRadius;
    return contentCornerRadius(windowCornerRadius);
}

Rect menuGlassFrame(const Rect& reference, const Rect& content) {
    // 22 is half the width, which centres the button, and 19 is its height plus a gap of 3 under
    // the content's top edge.
    return {reference.x + reference.width / 2 - 22, maxY(content) - 19, 44, 16};
}

Rect sidebarGlassFrame(const Rect& content) { return {content.x + 3, content.y + content.height / 2 - 22, 16, 44}; }

Rect updateGlassFrame(const Rect& content) { return {content.x + 88, maxY(content) - 19, 24, 16}; }

Rect menuHoverRect(const Rect& glass, const Rect& bounds, const ChromeState& state) {
    // contains is false for an empty rectangle, so no pointer position counts as near.
    if (state.areTabsVisible) return {};
    // The area starts 6 below the glass and runs to the top of the window; the added 6 makes up
    // for the lower start.
    return {glass.x - 8, glass.y - 6, glass.width + 16, maxY(bounds) - glass.y + 6};
}

Rect sidebarHoverRect(const Rect& glass, const Rect& bounds, const ChromeState& state) {
    if (!state.isSidebarAvailable || state.areTabsVisible) return {};
    return {bounds.x, glass.y - 8, maxX(glass) - bounds.x + 8, glass.height + 16};
}

Rect windowControlsHoverRect(const Rect& buttons, double top) {
    if (isEmpty(buttons)) return {};
    return {buttons.x - 4, buttons.y - 4, buttons.width + 8, top - buttons.y + 4};
}

bool shouldShowMenu(const ChromeState& s) {
    return !s.areTabsVisible && (s.isHoveringMenu || s.isMenuOpen || s.isLoading || s.hasActiveDownloads);
}

bool shouldShowSidebarButton(const ChromeState& s) { return s.isSidebarAvailable && s.isHoveringSidebar && !s.areTabsVisible; }

bool shouldShowUpdateButton(const ChromeState& s) { return s.isUpdateReady && !s.areTabsVisible; }

bool shouldShowWindowButtons(const ChromeState& s) { return s.isHoveringWindowControls || s.areTabsVisible || s.isFullScreen; }

bool isEmpty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

// The far edges are excluded, so two rectangles that touch never both claim a point.
bool contains(const Rect& r, Point p) { return !isEmpty(r) && p.x >= r.x && p.x < maxX(r) && p.y >= r.y && p.y < maxY(r); }

ChromeHit hitTest(Point p, const ChromeFrames& f, const ChromeState& s) {
    if (!contains(f.bounds, p)) return ChromeHit::page;
    // The buttons come before the page and ring tests because they lie over the content, and those
    // tests would give their points to the page.
    if (!s.areTabsVisible && shouldShowMenu(s) && contains(f.menuGlass, p)) return ChromeHit::menuButton;
    if (shouldShowSidebarButton(s) && contains(f.sidebarGlass, p)) return ChromeHit::sidebarButton;
    if (shouldShowUpdateButton(s) && contains(f.updateGlass, p)) return ChromeHit::updateButton;
    if (s.isFullScreen || s.isBorderTransparent) return ChromeHit::page;
    if (contains(inset(f.bounds, kEdgeWidth, kEdgeWidth), p)) return ChromeHit::page;
    return ChromeHit::windowDrag;
}

Size sidebarWindowContentSize(Size page, bool sidebarVisible, double sidebarWidth, const ChromeState& state) {
    const double ring = state.isBorderTransparent || state.isFullScreen ? 0 : 2 * kEdgeWidth;
    // The 1 is the divider. A page of 800 by 600 with a 272 sidebar and a ring needs 800 + 273 +
    // 16 = 1089 by 616.
    return {page.width + (sidebarVisible ? sidebarWidth + 1 : 0) + ring, page.height + ring};
}

// Applying it twice with the same height gives the rectangle back: in a height of 100, y 10 with
// height 20 becomes 70, and 70 becomes 10.
Rect flipped(const Rect& r, double height) { return {r.x, height - r.y - r.height, r.width, r.height}; }

}  // namespace quenmar::chrome
