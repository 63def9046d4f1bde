#pragma once
// The top-tabs arrangement of a window: the strip hugs the top edge, the page ends at the strip's lower
// edge, and the window's size follows from the page's. y grows upwards.
#include "workspace/chrome/ChromeRules.h"

namespace quenmar::toptabs {

inline constexpr double kStripHeight = 52;

// The strip's frame in a view of these bounds; at the bottom of a view lower than the strip.
Rect stripFrame(const Rect& bounds);
// The chrome's state with the strip shown or hidden: the page leaves the strip's band free while it shows.
chrome::ChromeState withStrip(chrome::ChromeState state, bool stripShown);
// The window content size that gives the page `page`: the ring on both sides unless the border is
// transparent or in full screen, except above the page while the strip takes that edge.
chrome::Size windowContentSize(chrome::Size page, bool stripShown, const chrome::ChromeState& state);

}  // namespace quenmar::toptabs
