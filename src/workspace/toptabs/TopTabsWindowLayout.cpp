/*
 * Converts between window and page geometry with plain functions that share the strip's height of
 * 52.
 */
#include "workspace/toptabs/TopTabsWindowLayout.h"

#include <algorithm>

namespace quenmar::toptabs {

Rect stripFrame(const Rect& bounds) {
    // In bounds from y 0 with height 700 the strip starts at 648.
    return {bounds.x, bounds.y + std::max(bounds.height - kStripHeight, 0.0), bounds.width, kStripHeight};
}

chrome::ChromeState withStrip(chrome::ChromeState state, bool stripShown) {
    state.areTabsVisible = stripShown;
    state.topBand = stripShown ? kStripHeight : 0;
    return state;
}

chrome::Size windowContentSize(chrome::Size page, bool stripShown, const chrome::ChromeState& state) {
    const double ring = state.isBorderTransparent || state.isFullScreen ? 0 : 2 * chrome::kEdgeWidth;
    // Vertically, the strip replaces the ring's top edge, so only the bottom half of it is added.
    return {page.width + ring, page.height + (stripShown ? ring / 2 + kStripHeight : ring)};
}

}  // namespace quenmar::toptabs
