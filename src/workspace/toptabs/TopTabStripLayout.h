#pragma once
// Geometry of the top tab strip: which tabs fit beside the toolbar buttons, how wide each is, where the
// overflow, new-tab and extensions buttons go, and where the thin separators between tabs sit.
// Coordinates have y growing upwards.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonConventions.h"
#include "workspace/WorkspacePresentation.h"

namespace quenmar::toptabs {

inline constexpr double kLeastTabWidth = 100;
inline constexpr double kGreatestTabWidth = 230;
inline constexpr double kOverflowReservation = 30;
inline constexpr double kTabHeight = 40;
inline constexpr double kButtonSize = 24;

// The width of one tab of the leading pinned run; `measure` gives the width of a percentage text.
double pinnedTabWidth(const WorkspaceTabSummary& tab, const std::function<double(const std::string&)>& measure);

// A half-open run of tab indices.
struct TabRange {
    int lower = 0, upper = 0;
    bool operator==(const TabRange&) const = default;
};
// The leading tabs that fit, or, when the selected one is not among them, the run that ends at it.
TabRange visibleTabRange(const std::vector<double>& widths, int selectedIndex, double availableWidth);

struct TabFit {
    std::vector<int> visibleIndices;
    std::vector<double> widths;  // one per visible index
    bool needsOverflow = false;
};
TabFit tabLayout(int count, std::optional<int> selectedIndex, const std::vector<double>& pinnedWidths, double availableWidth);

struct StripInput {
    Rect bounds;
    Rect windowButtons;  // the frame of the window's own buttons, in the strip
    bool downloadsShown = false;
    bool updateShown = false;
    std::vector<WorkspaceTabSummary> tabs;
    std::string selectedID;
    std::function<double(const std::string&)> measure;  // width of a percentage text
};

struct StripLayout {
    Rect back, forward, saved;
    std::optional<Rect> downloads, update;  // nothing while hidden
    Rect extensions;
    std::optional<Rect> overflow;  // nothing when every tab fits
    Rect newTab;
    std::vector<int> visibleIndices;
    std::vector<std::string> visibleTabIDs;
    std::vector<Rect> tabFrames;  // one per visible tab, packed edge to edge
};
StripLayout layoutStrip(const StripInput& input);

// The x of a 1-point separator halfway between two neighbouring items, on device pixels.
double separatorX(double leftMaxX, double rightMinX, double scale);
Rect separatorFrame(const Rect& left, const Rect& right, double scale);

// What the strip knows of an item when deciding whether a separator beside it shows.
struct ItemMarks {
    bool exists = true;
    bool isSelected = false, hovering = false, isDragging = false, isReordered = false;
};
// Separator i sits between visible items i and i + 1; it hides beside a selected, hovered or dragged one.
std::vector<bool> separatorVisibility(const std::vector<ItemMarks>& visibleItems);

// The first tab, in tab order, that the strip hides; nothing while every tab shows.
std::optional<std::string> firstHiddenTabID(const std::vector<WorkspaceTabSummary>& tabs, const std::vector<int>& visibleIndices,
                                            bool overflowShown);
// Where a new tab goes so that it takes the last visible position: before the last visible tab, when
// tabs are hidden after it and it is not pinned; nothing otherwise (append).
std::optional<std::string> newTabInsertionID(const std::vector<WorkspaceTabSummary>& tabs, const std::vector<int>& visibleIndices,
                                             bool overflowShown);

}  // namespace quenmar::toptabs
