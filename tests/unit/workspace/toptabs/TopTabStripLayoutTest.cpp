/*
 * Checks how the strip shares its width among tabs and places the buttons around them. tabLayout
 * and visibleTabRange choose the tabs that fit and their widths, and pinnedTabWidth gives the
 * width of a pinned tab from its media state. layoutStrip combines such a fit with the toolbar
 * buttons into frames. The remaining helpers place and hide separators, and find the first hidden
 * tab and the tab after which a new one goes.
 */
#include <gtest/gtest.h>

#include "workspace/toptabs/TopTabStripLayout.h"

namespace quenmar::toptabs {
namespace {

// The IDs carry the index, t0, t1 and so on, so expected IDs can be read as positions. Pinned tabs
// come first.
std::vector<WorkspaceTabSummary> tabsNamed(int count, int pinned = 0) {
    std::vector<WorkspaceTabSummary> tabs;
    for (int i = 0; i < count; ++i) {
        WorkspaceTabSummary tab;
        tab.id = "t" + std::to_string(i);
        tab.isPinned = i < pinned;
        tabs.push_back(tab);
    }
    return tabs;
}

TEST(TopTabStripLayout, TabsThatFitAndTheirWidths) {
    struct Case {
        const char* name;
        int count;
        std::optional<int> selected;
        std::vector<double> pinned;
        double room;
        std::vector<int> visible;
        std::vector<double> widths;
        bool overflow;
    };
    // An ordinary tab is between 100 and 230 wide, and 30 points go to the overflow button once
    // tabs must hide. Six tabs in 500 would need 600, so 470 is left: four fit, at 470 / 4 =
    // 117.5. With two pinned tabs in 400, 400 - 30 - 88 = 282 gives two ordinary tabs 141 each.
    // Three pinned tabs of 60 share 120 - 30 = 90, half of what they want, so they get 30 and
    // still report an overflow.
    const Case cases[] = {
        {"six tabs reserve room for the overflow", 6, 0, {}, 500, {0, 1, 2, 3}, {117.5, 117.5, 117.5, 117.5}, true},
        {"a selected tab past the fit ends the run", 6, 5, {}, 500, {2, 3, 4, 5}, {117.5, 117.5, 117.5, 117.5}, true},
        {"a selection inside the fit keeps the leading run", 6, 3, {}, 500, {0, 1, 2, 3}, {117.5, 117.5, 117.5, 117.5}, true},
        {"three tabs in plenty of room grow to 230", 3, 0, {}, 1000, {0, 1, 2}, {230, 230, 230}, false},
        {"no selection counts as the first", 6, std::nullopt, {}, 500, {0, 1, 2, 3}, {117.5, 117.5, 117.5, 117.5}, true},
        {"pinned stay, ordinary run follows the selection", 7, 6, {44, 44}, 400, {0, 1, 5, 6}, {44, 44, 141, 141}, true},
        {"a pinned selection starts at the first ordinary", 7, 0, {44, 44}, 400, {0, 1, 2, 3}, {44, 44, 141, 141}, true},
        {"a single tab is never reserved for", 1, 0, {}, 50, {0}, {50}, false},
        {"a single tab stops at 230", 1, 0, {}, 500, {0}, {230}, false},
        {"a single pinned tab shrinks to the room", 1, 0, {160}, 100, {0}, {100}, false},
        {"all pinned shrink in proportion and still overflow", 3, 0, {60, 60, 60}, 120, {0, 1, 2}, {30, 30, 30}, true},
        {"no ordinary tab fits beside the pinned", 5, 0, {44, 44}, 150, {0, 1}, {44, 44}, true},
        {"a negative room counts as none", 1, 0, {}, -20, {0}, {0}, false},
        {"no tabs", 0, std::nullopt, {}, 500, {}, {}, false},
        {"a selection past the end is clamped", 4, 9, {}, 250, {2, 3}, {110, 110}, true},
    };
    for (const auto& c : cases) {
        const auto fit = tabLayout(c.count, c.selected, c.pinned, c.room);
        EXPECT_EQ(fit.visibleIndices, c.visible) << c.name;
        EXPECT_EQ(fit.widths, c.widths) << c.name;
        EXPECT_EQ(fit.needsOverflow, c.overflow) << c.name;
    }
}

TEST(TopTabStripLayout, VisibleRangeCountsAnExactFitAndKeepsAWideSelection) {
    // The range is half open: {0, 3} means tabs 0, 1 and 2. One point less and the run that ends
    // at the selected tab loses its first.
    EXPECT_EQ(visibleTabRange({100, 100, 100}, 2, 300), (TabRange{0, 3}));  // exactly full still fits
    EXPECT_EQ(visibleTabRange({100, 100, 100}, 2, 299), (TabRange{1, 3}));
    // Scrolled to the selected tab, the run that ends at it counts an exact fit too.
    EXPECT_EQ(visibleTabRange({100, 100, 100, 100, 100}, 4, 300), (TabRange{2, 5}));
    EXPECT_EQ(visibleTabRange({100, 100, 100, 100, 100}, 4, 299), (TabRange{3, 5}));
    // The selected tab stays in the range even when it alone exceeds the room, so an empty range
    // comes just from an empty list.
    EXPECT_EQ(visibleTabRange({100, 500}, 1, 300), (TabRange{1, 2}));      // alone wider than the room
    EXPECT_EQ(visibleTabRange({400}, 0, 100), (TabRange{0, 1}));
    EXPECT_EQ(visibleTabRange({}, 0, 100), (TabRange{0, 0}));
}

TEST(TopTabStripLayout, PinnedWidthFollowsMediaAndCapture) {
    // A fixed 7 points per character replaces real text measurement, so the expected widths do not
    // depend on a font.
    auto percentWidth = [](const std::string& text) { return 7.0 * static_cast<double>(text.size()); };
    struct Case {
        const char* name;
        WorkspaceTabSummary tab;
        double width;
    };
    auto with = [](auto change) {
        WorkspaceTabSummary tab;
        tab.isPinned = true;
        change(tab);
        return tab;
    };
    // Any sound or capture state raises the width from 44 to 60, and an open volume control sets
    // 160 whatever the percentage. Half volume adds its text: "50%" has three characters, 60 + 21
    // = 81. Muted or silent tabs get no text width.
    const Case cases[] = {
        {"quiet at full volume", with([](auto&) {}), 44},
        {"volume control open", with([](auto& t) { t.isAdjustingVolume = true; t.volume = 0.5; }), 160},
        {"camera on", with([](auto& t) { t.cameraCapture = WorkspaceCaptureState::on; }), 60},
        {"microphone paused", with([](auto& t) { t.microphoneCapture = WorkspaceCaptureState::paused; }), 60},
        {"muted", with([](auto& t) { t.isMuted = true; }), 60},
        {"half volume measures its percentage", with([](auto& t) { t.volume = 0.5; }), 60 + 7 * 3},
        {"playing at full volume", with([](auto& t) { t.isPlayingAudio = true; }), 60},
        {"silent but not muted", with([](auto& t) { t.volume = 0; }), 60},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(pinnedTabWidth(c.tab, percentWidth), c.width) << c.name;
}

StripInput strip(int tabs, double width = 1000, double height = 52) {
    StripInput in;
    in.bounds = {0, 0, width, height};
    // The buttons end at x 64 and their centre is at 19 + 7 = 26, half the default height of 52.
    // The expected frames follow from both numbers.
    in.windowButtons = {12, 19, 52, 14};
    in.tabs = tabsNamed(tabs);
    in.selectedID = "t0";
    return in;
}

TEST(TopTabStripLayout, ButtonsTabsAndTheNewTabButtonAlongTheCentreLine) {
    const auto l = layoutStrip(strip(3));
    // The first button stands 12 after the window buttons, 64 + 12 = 76, and the next ones follow
    // every 28 points. Centred on 26, a button 24 high starts at 14 and a tab 40 high at 6.
    EXPECT_EQ(l.back, (Rect{76, 14, 24, 24}));
    EXPECT_EQ(l.forward, (Rect{104, 14, 24, 24}));
    EXPECT_EQ(l.saved, (Rect{132, 14, 24, 24}));
    EXPECT_FALSE(l.downloads);
    EXPECT_EQ(l.extensions, (Rect{966, 14, 24, 24}));
    ASSERT_EQ(l.tabFrames.size(), 3u);
    EXPECT_EQ(l.tabFrames[0], (Rect{168, 6, 230, 40}));
    EXPECT_EQ(l.tabFrames[2], (Rect{628, 6, 230, 40}));
    EXPECT_FALSE(l.overflow);
    // The last tab ends at 628 + 230 = 858, and the button follows after 6.
    EXPECT_EQ(l.newTab, (Rect{864, 14, 24, 24}));
    EXPECT_EQ(l.visibleTabIDs, (std::vector<std::string>{"t0", "t1", "t2"}));
}

TEST(TopTabStripLayout, ShownToolbarButtonsPushTheTabsAndOverflowSitsAfterThem) {
    auto in = strip(20);
    in.downloadsShown = true;
    in.updateShown = true;
    const auto l = layoutStrip(in);
    EXPECT_EQ(l.downloads, (Rect{160, 14, 24, 24}));
    EXPECT_EQ(l.update, (Rect{188, 14, 24, 24}));
    // The room of 708 loses 30 to the overflow; six tabs of at least 100 fit in 678.
    ASSERT_EQ(l.visibleIndices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The update button ends at 212 and the tabs start 12 after it. Six tabs get 678 / 6 = 113
    // each; seven would get less than 97, below the minimum of 100.
    EXPECT_DOUBLE_EQ(l.tabFrames[0].x, 224);
    EXPECT_DOUBLE_EQ(l.tabFrames[0].width, 113);
    ASSERT_TRUE(l.overflow);
    EXPECT_EQ(*l.overflow, (Rect{224 + 678 + 6, 14, 24, 24}));
    EXPECT_DOUBLE_EQ(l.newTab.x, 938);  // never past 28 points before the extensions button
}

TEST(TopTabStripLayout, CentreLineAndNewTabButtonStayInBounds) {
    // A strip lower than twice the margin keeps the line 24 below its top.
    EXPECT_DOUBLE_EQ(layoutStrip(strip(1, 1000, 40)).back.y, 16 - 12);
    // Buttons low in a tall strip are lifted to 24 above the bottom.
    auto low = strip(1, 1000, 80);
    low.windowButtons = {12, 2, 52, 14};
    // Unlifted, the line would be at 2 + 7 = 9, the centre of the window buttons.
    EXPECT_DOUBLE_EQ(layoutStrip(low).back.y, 24 - 12);
    // A strip too narrow for any room still stops the new-tab button before the extensions button.
    const auto narrow = layoutStrip(strip(1, 200));
    // The extensions button is at 200 - 34 = 166, while tabs would start at 168, so the button's
    // place cannot come from the tabs here.
    EXPECT_DOUBLE_EQ(narrow.newTab.x, narrow.extensions.x - 28);
}

TEST(TopTabStripLayout, SeparatorsSitOnDevicePixelsAndHideBesideMarkedItems) {
    // The separator is 1 wide and centred on the border, 100 - 0.5 = 99.5. At scale 2 that is
    // device pixel 199, a whole number, so it stays.
    EXPECT_DOUBLE_EQ(separatorX(100, 100, 2), 99.5);
    EXPECT_DOUBLE_EQ(separatorX(100, 100, 1), 100);  // 99.5 rounds away from zero
    // 100.3 - 0.5 = 99.8 rounds to 100.
    EXPECT_DOUBLE_EQ(separatorX(100.3, 100.3, 1), 100);
    EXPECT_DOUBLE_EQ(separatorX(100, 100, 0), 99.5);  // no scale known: 2
    EXPECT_EQ(separatorFrame({0, 6, 100, 40}, {100, 6, 100, 40}, 2), (Rect{99.5, 19, 1, 14}));

    ItemMarks plain;
    ItemMarks selected;
    selected.isSelected = true;
    ItemMarks hovered;
    hovered.hovering = true;
    ItemMarks dragged;
    dragged.isReordered = true;
    ItemMarks missing;
    missing.exists = false;
    // n items have n - 1 separators, and entry i lies between items i and i + 1. It shows when
    // neither neighbour is selected, hovered, dragged or missing, so a marked item hides the one
    // on both its sides.
    EXPECT_EQ(separatorVisibility({plain, plain, selected, plain, plain}), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(separatorVisibility({plain, hovered, plain}), (std::vector<bool>{false, false}));
    EXPECT_EQ(separatorVisibility({plain, dragged, plain, missing}), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(separatorVisibility({plain}).empty());
    EXPECT_TRUE(separatorVisibility({}).empty());
}

TEST(TopTabStripLayout, FirstHiddenTabAndWhereANewTabGoes) {
    const auto tabs = tabsNamed(6);
    EXPECT_EQ(firstHiddenTabID(tabs, {0, 1, 2, 3}, true), "t4");
    // The search starts at the first tab, so a hidden one before the visible run is found before
    // those after it.
    EXPECT_EQ(firstHiddenTabID(tabs, {2, 3, 4, 5}, true), "t0");
    EXPECT_EQ(firstHiddenTabID(tabs, {0, 1, 2, 3}, false), std::nullopt);
    EXPECT_EQ(firstHiddenTabID(tabs, {0, 1, 2, 3, 4, 5}, true), std::nullopt);

    // The result is the last shown tab, and it is given just when the overflow flag is set, that
    // tab is not pinned and hidden tabs follow it.
    EXPECT_EQ(newTabInsertionID(tabs, {0, 1, 2, 3}, true), "t3");
    EXPECT_EQ(newTabInsertionID(tabs, {2, 3, 4, 5}, true), std::nullopt);  // nothing hidden after the run
    EXPECT_EQ(newTabInsertionID(tabs, {0, 1, 2, 3}, false), std::nullopt);
    EXPECT_EQ(newTabInsertionID(tabsNamed(6, 4), {0, 1, 2, 3}, true), std::nullopt);  // last shown is pinned
    // Without a visible tab there is no last one to go after, so an empty list must be handled
    // before its end is read.
    EXPECT_EQ(newTabInsertionID(tabs, {}, true), std::nullopt);
}

}  // namespace
}  // namespace quenmar::toptabs
