/*
 * Computes the strip's geometry from plain input, without keeping state. layoutStrip() places the
 * leading buttons from left to right, measures the room left before the extensions button, and
 * hands it to tabLayout(). That function picks the visible indices through visibleTabRange() and
 * shares out the width; layoutStrip() then turns the widths into frames and puts the overflow and
 * new-tab buttons after them. The remaining functions work on the results: separators between
 * neighbours, the first hidden tab and the insertion point for a new one.
 */
#include "workspace/toptabs/TopTabStripLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "workspace/chrome/TabSummaryTexts.h"

namespace quenmar::toptabs {
namespace {

constexpr double kCentreMargin = 24;
constexpr double kFirstButtonOffset = 12;
constexpr double kButtonAdvance = 28;
constexpr double kGapBeforeTabs = 8;
constexpr double kExtensionsInset = 34;
constexpr double kRoomBeforeExtensions = 28;
constexpr double kTrailingSpace = 6;

double sum(const std::vector<double>& widths, size_t from, size_t to) {
    return std::accumulate(widths.begin() + static_cast<long>(from), widths.begin() + static_cast<long>(to), 0.0);
}

}  // namespace

// The first matching state decides, so the order of the tests matters: a muted tab at half volume
// is 60 wide, without room for the percentage. Full volume gives 44 only when nothing is playing
// or captured.
double pinnedTabWidth(const WorkspaceTabSummary& tab, const std::function<double(const std::string&)>& measure) {
    if (tab.isAdjustingVolume) return 160;
    if (tab.cameraCapture != WorkspaceCaptureState::off || tab.microphoneCapture != WorkspaceCaptureState::off) return 60;
    if (tab.isMuted) return 60;
    if (tab.volume > 0 && tab.volume < 1) {
        const auto text = percentText(tab.volume);
        return 60 + (text && measure ? measure(*text) : 0);
    }
    if (tab.isPlayingAudio) return 60;
    if (tab.volume >= 1) return 44;
    return 60;
}

// With five tabs of 100 and 350 available, three fit. Selecting index 1 gives {0, 3}; selecting
// index 4 grows the run leftwards from that tab to {2, 5}.
TabRange visibleTabRange(const std::vector<double>& widths, int selectedIndex, double availableWidth) {
    const int m = static_cast<int>(widths.size());
    if (m == 0) return {0, 0};
    const int s = std::min(selectedIndex, m - 1);
    if (m == 1) return {0, 1};
    int fitting = m;
    // Starts at two tabs, so one tab is shown even when it is wider than the room.
    for (int length = 2; length <= m; ++length) {
        if (sum(widths, 0, static_cast<size_t>(length)) > availableWidth) {
            fitting = length - 1;
            break;
        }
    }
    if (s < fitting) return {0, fitting};
    int lower = s;
    while (lower > 0 && sum(widths, static_cast<size_t>(lower - 1), static_cast<size_t>(s + 1)) <= availableWidth) --lower;
    return {lower, s + 1};
}

// Ordinary tabs are chosen at their least width and widened afterwards. Five of them in 350 need
// overflow, which leaves 320; three fit, each about 106.7 wide.
TabFit tabLayout(int count, std::optional<int> selectedIndex, const std::vector<double>& pinnedWidths, double availableWidth) {
    TabFit fit;
    if (count < 1) return fit;
    const int pinned = std::min(count, static_cast<int>(pinnedWidths.size()));
    std::vector<double> widths(pinnedWidths.begin(), pinnedWidths.begin() + pinned);
    widths.resize(static_cast<size_t>(count), kLeastTabWidth);
    const double pinnedSum = sum(widths, 0, static_cast<size_t>(pinned));

    double room = std::max(availableWidth, 0.0);
    if (count > 1 && room < sum(widths, 0, widths.size())) {
        // The 30 taken off equals the overflow button's 24 plus the 6 of space that layoutStrip()
        // puts after it.
        room = std::max(room - kOverflowReservation, 0.0);
        fit.needsOverflow = true;
    }
    // Without a selection the first tab stands in, which shows the leading run.
    const int s = selectedIndex ? std::clamp(*selectedIndex, 0, count - 1) : 0;

    auto appendRange = [&](TabRange range, int shift) {
        for (int i = range.lower; i < range.upper; ++i) fit.visibleIndices.push_back(i + shift);
    };
    if (pinned == 0) {
        appendRange(visibleTabRange(widths, s, room), 0);
    } else if (pinned == count) {
        appendRange({0, count}, 0);
    } else if (pinnedSum + kLeastTabWidth > room) {
        // The pinned tabs leave no room for even one ordinary tab, so they lose their fixed place
        // and scroll with the others as one run around the selected tab.
        appendRange(visibleTabRange(widths, s, room), 0);
    } else {
        appendRange({0, pinned}, 0);
        const std::vector<double> ordinary(static_cast<size_t>(count - pinned), kLeastTabWidth);
        // The ordinary tabs are numbered from 0 here and shifted back by the pinned count. With
        // two pinned, selected index 6 becomes 4. A selected pinned tab gives 0, so the first
        // ordinary tabs show.
        appendRange(visibleTabRange(ordinary, std::max(s - pinned, 0), room - pinnedSum), pinned);
    }

    double visiblePinned = 0;
    int ordinaryShown = 0;
    for (int i : fit.visibleIndices) {
        if (i < pinned)
            visiblePinned += widths[static_cast<size_t>(i)];
        else
            ++ordinaryShown;
    }
    // Ordinary tabs share equally what the visible pinned ones leave, up to 230: two of them in
    // 600 get 230 each, not 300.
    const double ordinaryWidth =
        ordinaryShown > 0 ? std::min(std::max((room - visiblePinned) / ordinaryShown, 0.0), kGreatestTabWidth) : 0;
    // Pinned widths shrink only when no ordinary tab is visible: three of 60 in a room of 120
    // become 40 each.
    const double factor = ordinaryShown == 0 && visiblePinned > 0 && room < visiblePinned ? room / visiblePinned : 1;
    for (int i : fit.visibleIndices) {
        if (i >= pinned)
            fit.widths.push_back(ordinaryWidth);
        else
            fit.widths.push_back(widths[static_cast<size_t>(i)] * (ordinaryShown > 0 ? 1 : factor));
    }
    return fit;
}

StripLayout layoutStrip(const StripInput& input) {
    StripLayout out;
    const Rect& b = input.bounds;
    const double buttonsMid = input.windowButtons.y + input.windowButtons.height / 2;
    // The upper bound wins in a strip lower than twice the margin.
    const double c = std::min(std::max(buttonsMid, b.y + kCentreMargin), b.y + b.height - kCentreMargin);
    const double buttonY = c - kButtonSize / 2;

    // x is the running left edge that place() advances. If the window buttons end at 70, back is
    // at 82, forward at 110 and saved at 138; a hidden button takes no space, so the tabs would
    // start at 174.
    double x = input.windowButtons.x + input.windowButtons.width + kFirstButtonOffset;
    auto place = [&]() {
        const Rect frame{x, buttonY, kButtonSize, kButtonSize};
        x += kButtonAdvance;
        return frame;
    };
    out.back = place();
    out.forward = place();
    out.saved = place();
    if (input.downloadsShown) out.downloads = place();
    if (input.updateShown) out.update = place();
    out.extensions = {b.x + b.width - kExtensionsInset, buttonY, kButtonSize, kButtonSize};

    std::optional<int> selected;
    std::vector<double> pinnedWidths;
    for (size_t i = 0; i < input.tabs.size(); ++i)
        if (!selected && input.tabs[i].id == input.selectedID) selected = static_cast<int>(i);
    for (const auto& tab : input.tabs) {
        // Stops at the first unpinned tab, because tabLayout() takes these widths as those of the
        // leading tabs.
        if (!tab.isPinned) break;
        pinnedWidths.push_back(pinnedTabWidth(tab, input.measure));
    }

    const double left = x + kGapBeforeTabs;
    const double right = out.extensions.x - kRoomBeforeExtensions;
    const double room = (right - kTrailingSpace) - left;
    // room can be negative in a narrow strip; tabLayout() treats that as 0.
    const auto fit = tabLayout(static_cast<int>(input.tabs.size()), selected, pinnedWidths, room);
    out.visibleIndices = fit.visibleIndices;
    for (int i : fit.visibleIndices) out.visibleTabIDs.push_back(input.tabs[static_cast<size_t>(i)].id);

    double tabX = left;
    for (double w : fit.widths) {
        out.tabFrames.push_back({tabX, c - kTabHeight / 2, w, kTabHeight});
        tabX += w;
    }
    double next = out.tabFrames.empty() ? left : out.tabFrames.back().x + out.tabFrames.back().width + kTrailingSpace;
    if (fit.needsOverflow) {
        out.overflow = Rect{next, buttonY, kButtonSize, kButtonSize};
        next = out.overflow->x + kButtonSize + kTrailingSpace;
    }
    // Capped so that the button ends at least 4 points before the extensions button, even when the
    // tabs need more than the room.
    out.newTab = {std::min(next, right), buttonY, kButtonSize, kButtonSize};
    return out;
}

double separatorX(double leftMaxX, double rightMinX, double scale) {
    if (scale <= 0) scale = 2;
    // Subtracting 0.5 centres the 1-point line, and rounding in device pixels keeps it sharp. At
    // scale 2 with both edges at 100.3, 99.8 becomes 199.6 pixels, rounds to 200 and gives 100.
    return std::round(scale * ((leftMaxX + rightMinX) / 2 - 0.5)) / scale;
}

Rect separatorFrame(const Rect& left, const Rect& right, double scale) {
    return {separatorX(left.x + left.width, right.x, scale), left.y + left.height / 2 - 7, 1, 14};
}

std::vector<bool> separatorVisibility(const std::vector<ItemMarks>& visibleItems) {
    std::vector<bool> shown;
    auto quiet = [](const ItemMarks& m) { return m.exists && !m.isSelected && !m.hovering && !m.isDragging && !m.isReordered; };
    // Writing i + 1 < size rather than i < size - 1 keeps an empty list from wrapping around the
    // unsigned size.
    for (size_t i = 0; i + 1 < visibleItems.size(); ++i) shown.push_back(quiet(visibleItems[i]) && quiet(visibleItems[i + 1]));
    return shown;
}

std::optional<std::string> firstHiddenTabID(const std::vector<WorkspaceTabSummary>& tabs, const std::vector<int>& visibleIndices,
                                            bool overflowShown) {
    if (!overflowShown) return std::nullopt;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (std::find(visibleIndices.begin(), visibleIndices.end(), static_cast<int>(i)) == visibleIndices.end()) return tabs[i].id;
    return std::nullopt;
}

std::optional<std::string> newTabInsertionID(const std::vector<WorkspaceTabSummary>& tabs, const std::vector<int>& visibleIndices,
                                             bool overflowShown) {
    if (!overflowShown || visibleIndices.empty()) return std::nullopt;
    const int last = visibleIndices.back();
    // If the run reaches the last tab, nothing is hidden after it. With six tabs and 0 to 2
    // visible, the id of tab 2 is returned, so a new tab inserted before it takes index 2.
    if (last < 0 || last + 1 >= static_cast<int>(tabs.size()) || tabs[static_cast<size_t>(last)].isPinned) return std::nullopt;
    return tabs[static_cast<size_t>(last)].id;
}

}  // namespace quenmar::toptabs
