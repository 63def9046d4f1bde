#pragma once
// The sidebar and the page side by side: the pane widths, the divider's drag limits, and the remembered
// sidebar width that survives hiding, narrow windows and a drag that collapses the sidebar.
#include <optional>

namespace quenmar::split_view {

inline constexpr double kDefaultSidebarWidth = 272;
inline constexpr double kMinimumSidebarWidth = 100;
inline constexpr double kMaximumSidebarWidth = 400;
inline constexpr double kPageReserve = 240;
inline constexpr double kSmallestDragWidth = 205;

struct PaneFrames {
    double sidebarWidth = 0;  // 0 while hidden
    double dividerWidth = 0;  // 1 while the sidebar shows
    double pageX = 0;
    double pageWidth = 0;
    bool operator==(const PaneFrames&) const = default;
};

// The panes in a split view `width` wide. The sidebar is limited to 400 and to width − 240, but never
// below 100 by that limit; a remembered width under 100 is used as it is. The 1-point divider comes out
// of the page's share, so the page can end up one point under 240.
PaneFrames paneFrames(double width, bool sidebarVisible, double rememberedWidth);

// Where the user may drag the divider to.
double minimumDividerCoordinate(double width);
double maximumDividerCoordinate(double width);

// Visibility and the remembered width, changed by showing, hiding and the user's divider drags.
class SplitViewModel {
public:
    bool isSidebarVisible() const { return isSidebarVisible_; }
    double sidebarWidth() const { return sidebarWidth_; }
    // Another window's width, copied as it is.
    void setSidebarWidth(double width) { sidebarWidth_ = width; }

    // shownWidth: the sidebar's width on screen now. Hiding keeps it as the remembered width when it is at
    // least 100. True when the visibility changed.
    bool setSidebarVisible(bool visible, double shownWidth);

    // A press on the divider while the sidebar shows `shownWidth`.
    void beginDrag(double shownWidth);
    bool isDragging() const { return dragging_; }
    // The divider dragged to x in a split view `width` wide: the sidebar collapses once x is under half
    // the smallest drag width and shows again past it; otherwise x is held within the limits. Returns the
    // visibility change this step made, if any.
    std::optional<bool> dragTo(double x, double width);
    // The press ended. A drag that collapsed the sidebar keeps the width from before it.
    void endDrag();

private:
    bool isSidebarVisible_ = false;
    double sidebarWidth_ = kDefaultSidebarWidth;
    std::optional<double> widthBeforeDrag_;
    bool dragging_ = false;
};

}  // namespace quenmar::split_view
