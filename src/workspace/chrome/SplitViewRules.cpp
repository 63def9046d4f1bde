/*
 * Computes the pane widths and follows a divider drag from beginDrag through dragTo to endDrag.
 * The model's remembered width is separate from the shown one: paneFrames limits it for display
 * only, so a narrow window does not overwrite it.
 */
#include "workspace/chrome/SplitViewRules.h"

#include <algorithm>

namespace quenmar::split_view {

PaneFrames paneFrames(double width, bool sidebarVisible, double rememberedWidth) {
    PaneFrames frames;
    if (sidebarVisible) {
        // At a width of 300 the page reserve leaves 60, which is raised to 100, so a remembered
        // 272 shows as 100.
        frames.sidebarWidth = std::min({rememberedWidth, kMaximumSidebarWidth, std::max(kMinimumSidebarWidth, width - kPageReserve)});
        frames.dividerWidth = 1;
    }
    frames.pageX = frames.sidebarWidth + frames.dividerWidth;
    frames.pageWidth = std::max(0.0, width - frames.pageX);
    return frames;
}

double minimumDividerCoordinate(double width) {
    // In a view 400 wide both drag limits come to 160, so the divider has a single resting place
    // until it collapses.
    return std::min(std::max(width - kPageReserve, kMinimumSidebarWidth), kSmallestDragWidth);
}

double maximumDividerCoordinate(double width) {
    return std::min(std::max(width - kPageReserve, kMinimumSidebarWidth), kMaximumSidebarWidth);
}

bool SplitViewModel::setSidebarVisible(bool visible, double shownWidth) {
    // This has to read the old visibility, so it runs before the flag is overwritten.
    if (isSidebarVisible_ && !visible && shownWidth >= kMinimumSidebarWidth) sidebarWidth_ = shownWidth;
    const bool changed = isSidebarVisible_ != visible;
    isSidebarVisible_ = visible;
    return changed;
}

void SplitViewModel::beginDrag(double shownWidth) {
    dragging_ = true;
    // A drag that starts with the sidebar hidden has no earlier width to go back to.
    widthBeforeDrag_ = isSidebarVisible_ ? std::optional(shownWidth) : std::nullopt;
}

std::optional<bool> SplitViewModel::dragTo(double x, double width) {
    if (!dragging_) return std::nullopt;
    const double lowest = minimumDividerCoordinate(width);
    // With a lowest position of 205, the sidebar collapses below 102.5.
    const bool collapsed = x < lowest / 2;
    std::optional<bool> change;
    // Equality here means the wanted state and the current one disagree, so the flag flips once
    // and not on each step.
    if (collapsed == isSidebarVisible_) {
        isSidebarVisible_ = !collapsed;
        change = isSidebarVisible_;
    }
    if (!collapsed) {
        // std::clamp needs ordered limits; they are, as both cap the same value, one at 205 and
        // the other at 400.
        const double shown = std::clamp(x, lowest, maximumDividerCoordinate(width));
        if (shown >= kMinimumSidebarWidth) sidebarWidth_ = shown;
    } else if (widthBeforeDrag_) {
        // Earlier steps may have stored smaller widths. A drag from 300 through 205 to a collapse
        // remembers 300 again.
        sidebarWidth_ = *widthBeforeDrag_;
    }
    return change;
}

void SplitViewModel::endDrag() {
    if (!isSidebarVisible_ && widthBeforeDrag_) sidebarWidth_ = *widthBeforeDrag_;
    widthBeforeDrag_.reset();
    dragging_ = false;
}

}  // namespace quenmar::split_view
