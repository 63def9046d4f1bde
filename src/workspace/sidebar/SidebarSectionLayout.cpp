/*
 * Turns the panel's size and row counts into rectangles, insets and shown flags, keeping no state
 * between calls. layoutSections places the toolbar, shares out the height between the toolbar and
 * search areas, then stacks the sections downwards, each starting where the one above ended.
 * Hidden parts can still carry frames, so the shown flags decide what is visible. headingHover
 * then tests the pointer against heading frames of that kind.
 */
#include "workspace/sidebar/SidebarSectionLayout.h"

#include <algorithm>

namespace quenmar::sidebar {
namespace {

constexpr double kButtonWidth = 24;
constexpr double kButtonHeight = 22;

// Margins can exceed a tiny panel's size, so negative sizes become 0; x and y pass through
// unchanged.
Rect clamped(double x, double y, double width, double height) {
    return {x, y, std::max(width, 0.0), std::max(height, 0.0)};
}
double maxX(const Rect& r) { return r.x + r.width; }

}  // namespace

ToolbarFrames layoutToolbar(double width, const ToolbarInput& input) {
    ToolbarFrames f;
    // The 11 is half of kButtonHeight and centres the row on the window buttons.
    const double y = input.windowButtons.y + input.windowButtons.height / 2 - 11;
    f.sidebarToggle = {maxX(input.windowButtons) + 12, y, kButtonWidth, kButtonHeight};
    f.newTab = {maxX(f.sidebarToggle) + 8, y, kButtonWidth, kButtonHeight};
    f.update = {maxX(f.newTab) + 6, y, kButtonWidth, kButtonHeight};
    // Without an update this takes the update button's slot: if New Tab ends at 138, downloads
    // starts at 144, or at 174 after a visible update.
    f.downloads = {6 + maxX(input.updateVisible ? f.update : f.newTab), y, kButtonWidth, kButtonHeight};
    const double after = input.downloadsVisible ? maxX(f.downloads) + 6 : f.downloads.x;
    // The 50 is two buttons and their gap of 2, so at width 260 Back starts at 202 and Forward
    // ends at 252. In a narrow panel Back stays right of the other buttons and Forward may pass
    // the edge.
    f.back = {std::max(width - 8 - 50, after), y, kButtonWidth, kButtonHeight};
    f.forward = {maxX(f.back) + 2, y, kButtonWidth, kButtonHeight};
    return f;
}

SectionLayout layoutSections(double W, double H, const ToolbarInput& toolbar, const SectionCounts& c,
                             double clearIntrinsicWidth) {
    SectionLayout out;
    out.toolbar = layoutToolbar(W, toolbar);

    // Heights: the Tabs section keeps three rows, Saved its heading and a row, History a capped share.
    double avail = std::max(H - kToolbarBand - kSearchArea, 0.0);
    const double tabsContent = c.tabRowHeight * c.tabs;
    const double pinsContent = c.pinRowHeight * c.pins;
    const double minTabs = std::min(3 * c.tabRowHeight, tabsContent);
    const double savedRowsH = c.savedRows * kSavedRowHeight;
    const double savedMin = c.savedRoots > 0 ? std::min(savedRowsH, kSavedRowHeight) + kHeadingBlock : 0;
    double pinsH = 0;
    // Pinned sites need room for one whole row. With 600 available, ten tabs of 40, five saved
    // rows and two pins of 44, the limit is 600 - 120 - 62 = 418, so the pins get their full 88
    // and 512 remains.
    if (c.pins > 0 && c.pinRowHeight <= avail) {
        pinsH = std::min(std::max(avail - minTabs - savedMin, c.pinRowHeight), pinsContent);
        avail -= pinsH;
    }
    const double savedContent = c.savedRoots > 0 ? savedRowsH + kHeadingBlock : 0;
    // The smallest limit wins, so Saved cannot crowd out the tabs: in the example 392, 182, 179.2
    // and 256 give 179.2.
    const double savedCap = std::min({std::max(avail - minTabs, savedMin), savedContent, std::max(0.35 * avail, 122.0),
                                      0.5 * avail});
    const bool searchingHistory = c.isSearching && c.historyRows > 0;
    const double historyReserve = searchingHistory ? std::min(0.5 * (avail - savedCap), kHistoryShareCap) : 0;
    // The example's tabs get 332.8 of their 400; a search with history rows first reserves 160 and
    // leaves them 172.8.
    const double tabsH = std::max(std::min(avail - savedCap - historyReserve, tabsContent), 0.0);
    const double rest = avail - tabsH;
    // Saved may exceed savedCap here, up to its content, when the tabs need less than their share.
    const double savedH = std::max(std::min(rest - historyReserve, savedContent), 0.0);
    double left = rest - savedH;
    const double historyH = searchingHistory ? std::min(left, kHistoryShareCap) : 0;
    left -= historyH;
    // Height that no section took goes back to pinned rows that were cut short.
    if (pinsH > 0 && pinsH < pinsContent) {
        const double grow = std::min(pinsContent - pinsH, left);
        pinsH += grow;
        left -= grow;
    }
    // The 62 is one saved row plus kHeadingBlock; roots without listed rows need only the heading
    // block.
    const double savedNeeds = savedRowsH < kSavedRowHeight ? savedRowsH + kHeadingBlock : 62;
    const bool showSaved = c.savedRoots > 0 && savedH >= savedNeeds;
    // The history frame reaches the panel's bottom and so covers the unused height too, which is
    // why left counts.
    const bool showHistory = searchingHistory && c.historyRowHeight <= historyH + left;

    // The lowest visible section runs down under the search bar.
    bool pinnedLast = false, tabsLast = false, savedLast = false;
    if (pinsH > 0 && c.tabs == 0 && !showSaved) {
        pinnedLast = tabsLast = !showHistory;
    } else if (showSaved) {
        savedLast = !showHistory;
    } else {
        tabsLast = !showHistory;
    }

    double tabsTop, tabsBottom, tabsTopInset, pinnedBottom = 0;
    const bool pinnedShown = pinsH > 0;
    out.pinned.shown = pinnedShown;
    if (pinnedShown) {
        pinnedBottom = H - kToolbarBand - pinsH;
        const double m = c.anyPinHasOpenTab ? 6 : 10;
        const double y = pinnedLast ? 0 : pinnedBottom;
        out.pinned.frame = clamped(m, y, W - 2 * m, H - y);
        // The frame runs up behind the toolbar, so the inset keeps the first row below it.
        out.pinned.insetTop = kToolbarBand;
        out.pinned.insetBottom = pinnedLast ? kSearchInset : 0;
        out.pinned.fadesUnderToolbar = true;
        out.pinned.fadesUnderSearch = pinnedLast;
        tabsTop = pinnedBottom;
        tabsBottom = std::max(pinnedBottom - tabsH, 0.0);
        tabsTopInset = 0;
        out.tabs.shown = c.tabs > 0;
    } else {
        tabsTop = H;
        tabsBottom = std::max(H - kToolbarBand - tabsH, 0.0);
        tabsTopInset = kToolbarBand;
        out.tabs.shown = true;
    }

    const double tabsY = tabsLast ? 0 : tabsBottom;
    out.tabs.frame = clamped(6, tabsY, W - 12, tabsTop - tabsY);
    out.tabs.insetTop = tabsTopInset;
    out.tabs.insetBottom = tabsLast ? kSearchInset : 0;
    out.tabs.fadesUnderToolbar = pinsH <= 0;
    out.tabs.fadesUnderSearch = tabsLast;
    const double next = (pinnedShown && c.tabs == 0) ? pinnedBottom : tabsBottom;

    out.savedHeadingShown = showSaved;
    out.saved.shown = showSaved;
    // The floor of 56 keeps the heading above the search bar, which spans 12 to 48. The 28 here
    // and the 4 under the heading add up to kHeadingBlock.
    out.savedHeading = clamped(16, std::max(next - 28, 56.0), W - 64, 18);
    out.newFolderButton = clamped(W - 40, out.savedHeading.y - 2, 24, 22);
    // With H = 740 the example's pins end at 600, its tabs at 267.2 and Saved at 88, the top of
    // the search area.
    const double savedBottom = std::max(next - savedH, 0.0);
    const double savedY = savedLast ? 0 : savedBottom;
    out.saved.frame = clamped(6, savedY, W - 12, out.savedHeading.y - 4 - savedY);
    out.saved.insetBottom = savedLast ? kSearchInset : 0;
    out.saved.fadesUnderSearch = savedLast;
    const double historyTop = showSaved ? savedY : next;

    out.historyHeadingShown = showHistory;
    out.history.shown = showHistory;
    // At W = 260 a natural width of 200 is cut to 130, half the panel; 54 is the least in any
    // case.
    const double clearWidth = std::min(std::max(clearIntrinsicWidth, 54.0), std::max(0.5 * W, 54.0));
    out.historyHeading = clamped(16, std::max(historyTop - 28, 56.0), W - clearWidth - 38, 18);
    out.clearButton = clamped(W - clearWidth - 16, out.historyHeading.y - 1, clearWidth, 20);
    out.history.frame = clamped(10, 0, W - 20, out.historyHeading.y - 4);
    out.history.insetBottom = kSearchInset;
    out.history.fadesUnderSearch = true;

    out.searchBar = clamped(16, 12, std::max(W - 32, 0.0) - 44, 36);
    out.extensionsButton = clamped(maxX(out.searchBar) + 8, 12, 36, 36);
    return out;
}

Rect headingStrip(const Rect& heading, double panelWidth) { return {0, heading.y - 5, panelWidth, 28}; }

// The far edges are excluded, so a point where two rectangles touch belongs to one of them.
bool rectContains(const Rect& r, double x, double y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The over flags ignore whether a heading is shown; the button flags require it, and New Folder
// also stays away during a search.
HeadingHover headingHover(const HeadingHoverInput& in, bool pointerInside, double x, double y) {
    HeadingHover h;
    if (!pointerInside) return h;
    h.overHistory = rectContains(headingStrip(in.historyHeading, in.panelWidth), x, y);
    h.clearButtonShown = h.overHistory && in.historyHeadingShown;
    h.overSaved = rectContains(headingStrip(in.savedHeading, in.panelWidth), x, y);
    h.newFolderShown = h.overSaved && in.savedHeadingShown && !in.isSearching;
    return h;
}

bool isInTitleBand(double panelHeight, double yUp) { return yUp >= panelHeight - kTitleBand; }

}  // namespace quenmar::sidebar
