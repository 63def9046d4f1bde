/*
 * Checks the geometry of the sidebar panel: which sections show, their frames and insets, the
 * toolbar buttons, and the heading buttons that appear on hover. Coordinates start at the bottom
 * left with y growing upward, so the search bar sits at y 12 and the toolbar near the full height.
 * The expected frames are literal numbers and depend on each other: sections stack from the top
 * down, and whichever comes last runs to y 0 beneath the search bar. A change to one gap or height
 * therefore moves the numbers in several tests.
 */
#include <gtest/gtest.h>

#include "workspace/sidebar/SidebarSectionLayout.h"

namespace quenmar::sidebar {
namespace {

// The window buttons sit 14 x 14 at (65, 33) from the top-left corner.
ToolbarInput toolbarFor(double height) { return {Rect{65, height - 47, 14, 14}, false, false}; }

SectionCounts tabsOnly(int tabs) {
    SectionCounts c;
    c.tabs = tabs;
    return c;
}

// The pieces meet from the top down: tabs end at 210, the heading spans 182 to 200 and the saved
// list ends at 178, leaving gaps of 10 and 4. Only the saved list reaches the search bar, so it
// alone has the bottom inset of 56, while the tabs, at the top, have the 52 under the toolbar.
TEST(SidebarSectionLayout, WorkedExampleTenTabsAndThreeSavedRoots) {
    SectionCounts c = tabsOnly(10);
    c.savedRoots = 3;
    c.savedRows = 3;
    const auto l = layoutSections(280, 600, toolbarFor(600), c, 40);
    EXPECT_FALSE(l.pinned.shown);
    ASSERT_TRUE(l.tabs.shown);
    EXPECT_EQ(l.tabs.frame, (Rect{6, 210, 268, 390}));
    EXPECT_EQ(l.tabs.insetTop, 52);
    EXPECT_EQ(l.tabs.insetBottom, 0);
    EXPECT_TRUE(l.tabs.fadesUnderToolbar);
    EXPECT_FALSE(l.tabs.fadesUnderSearch);
    ASSERT_TRUE(l.savedHeadingShown);
    EXPECT_EQ(l.savedHeading, (Rect{16, 182, 216, 18}));
    EXPECT_EQ(l.newFolderButton, (Rect{240, 180, 24, 22}));
    ASSERT_TRUE(l.saved.shown);
    EXPECT_EQ(l.saved.frame, (Rect{6, 0, 268, 178}));
    EXPECT_EQ(l.saved.insetBottom, 56);
    EXPECT_TRUE(l.saved.fadesUnderSearch);
    EXPECT_FALSE(l.history.shown);
    EXPECT_FALSE(l.historyHeadingShown);
    EXPECT_EQ(l.searchBar, (Rect{16, 12, 204, 36}));
    EXPECT_EQ(l.extensionsButton, (Rect{228, 12, 36, 36}));
}

TEST(SidebarSectionLayout, SectionsThatShowAndTheLastOneRunsUnderTheSearchBar) {
    struct Case {
        const char* name;
        double height;
        SectionCounts counts;
        bool pinned, tabs, saved, history;
        Rect pinnedFrame, tabsFrame;
        double tabsInsetTop, tabsInsetBottom;
    };
    // With no tabs and no open pin the pinned section takes the whole panel. Without pins the tab
    // section shows even when it has no tabs, so the panel never ends up without a section.
    SectionCounts pinsNoTabs;
    pinsNoTabs.pins = 3;
    SectionCounts pinsWithOpenTab = pinsNoTabs;
    pinsWithOpenTab.pinRowHeight = 40;
    pinsWithOpenTab.anyPinHasOpenTab = true;
    pinsWithOpenTab.tabs = 2;
    // At height 100 just the tabs remain, filling the panel. The insets stay 52 and 56 although
    // together they exceed that height.
    SectionCounts shortWithEverything = tabsOnly(10);
    shortWithEverything.pins = 3;
    shortWithEverything.savedRoots = 3;
    shortWithEverything.savedRows = 3;
    shortWithEverything.isSearching = true;
    shortWithEverything.historyRows = 4;
    SectionCounts savedTooLow = tabsOnly(10);
    savedTooLow.savedRoots = 3;
    savedTooLow.savedRows = 3;
    // isSearching is left unset, so the nine history rows must have no effect.
    SectionCounts historyWithEmptySearch = tabsOnly(2);
    historyWithEmptySearch.historyRows = 9;
    SectionCounts manyPins = tabsOnly(10);
    manyPins.pins = 10;
    // With an open tab, the pinned height is the 52 inset plus three rows of 40, which is 172,
    // leaving 428 of 600 for the tabs. Ten pins are instead capped at 392 so that the tabs keep
    // 208.
    const std::vector<Case> cases = {
        {"empty window", 600, tabsOnly(1), false, true, false, false, {}, {6, 0, 268, 600}, 52, 56},
        {"no tab at all", 600, tabsOnly(0), false, true, false, false, {}, {6, 0, 268, 600}, 52, 56},
        {"pins and no tabs", 600, pinsNoTabs, true, false, false, false, {10, 0, 260, 600}, {}, 0, 0},
        {"pin with open tab", 600, pinsWithOpenTab, true, true, false, false, {6, 428, 268, 172}, {6, 0, 268, 428}, 0, 56},
        {"many pins keep three tab rows", 600, manyPins, true, true, false, false, {10, 208, 260, 392}, {6, 0, 268, 208}, 0, 56},
        {"panel lower than its fixed parts", 100, shortWithEverything, false, true, false, false, {}, {6, 0, 268, 100}, 52, 56},
        {"saved section without room for a row", 180, savedTooLow, false, true, false, false, {}, {6, 0, 268, 180}, 52, 56},
        {"history never shows without a search", 600, historyWithEmptySearch, false, true, false, false, {}, {6, 0, 268, 600}, 52, 56},
    };
    for (const auto& c : cases) {
        const auto l = layoutSections(280, c.height, toolbarFor(c.height), c.counts, 40);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.pinned.shown, c.pinned);
        EXPECT_EQ(l.tabs.shown, c.tabs);
        EXPECT_EQ(l.saved.shown, c.saved);
        EXPECT_EQ(l.savedHeadingShown, c.saved);
        EXPECT_EQ(l.history.shown, c.history);
        if (c.pinned) {
            EXPECT_EQ(l.pinned.frame, c.pinnedFrame);
            EXPECT_EQ(l.pinned.insetTop, 52);
            EXPECT_TRUE(l.pinned.fadesUnderToolbar);
        }
        if (c.tabs) {
            EXPECT_EQ(l.tabs.frame, c.tabsFrame);
            EXPECT_EQ(l.tabs.insetTop, c.tabsInsetTop);
            EXPECT_EQ(l.tabs.insetBottom, c.tabsInsetBottom);
            // Only the topmost section lies under the toolbar, so the tabs fade there just when no
            // pinned section is above them.
            EXPECT_EQ(l.tabs.fadesUnderToolbar, !c.pinned);
        }
        // Headings never drop into the search area.
        EXPECT_GE(l.savedHeading.y, 56);
        EXPECT_GE(l.historyHeading.y, 56);
    }
}

// Same tabs and saved items as in the worked example, plus matching history. Tabs shrink from 390
// to 230 and the saved list from 178 to 90 to make room. History is now last, so the bottom inset
// and the fade move to it from the saved list.
TEST(SidebarSectionLayout, SearchMatchingHistoryKeepsAReserveForIt) {
    SectionCounts c = tabsOnly(10);
    c.savedRoots = 3;
    c.savedRows = 3;
    c.isSearching = true;
    c.historyRows = 5;
    const auto l = layoutSections(280, 600, toolbarFor(600), c, 40);
    EXPECT_EQ(l.tabs.frame, (Rect{6, 370, 268, 230}));
    EXPECT_EQ(l.tabs.insetBottom, 0);
    EXPECT_FALSE(l.tabs.fadesUnderSearch);
    EXPECT_EQ(l.savedHeading, (Rect{16, 342, 216, 18}));
    EXPECT_EQ(l.saved.frame, (Rect{6, 248, 268, 90}));
    EXPECT_EQ(l.saved.insetBottom, 0);
    ASSERT_TRUE(l.history.shown);
    EXPECT_EQ(l.historyHeading, (Rect{16, 220, 188, 18}));
    // The requested width of 40 is raised to 54, and the button's right edge lands at 264, in line
    // with the New Folder and extensions buttons.
    EXPECT_EQ(l.clearButton, (Rect{210, 219, 54, 20}));
    EXPECT_EQ(l.history.frame, (Rect{10, 0, 260, 216}));
    EXPECT_EQ(l.history.insetBottom, 56);
    EXPECT_TRUE(l.history.fadesUnderSearch);
}

TEST(SidebarSectionLayout, ClearButtonWidthStaysBetween54AndHalfThePanel) {
    struct Case {
        double width, intrinsic, expected;
    };
    // In the last case half the panel is 40, below the minimum, and the minimum of 54 wins. The
    // width is computed even though no history shows here.
    for (const auto& c : std::vector<Case>{{280, 20, 54}, {280, 90, 90}, {280, 200, 140}, {80, 200, 54}}) {
        SectionCounts counts = tabsOnly(1);
        const auto l = layoutSections(c.width, 600, toolbarFor(600), counts, c.intrinsic);
        EXPECT_EQ(l.clearButton.width, c.expected) << c.width << " " << c.intrinsic;
    }
}

TEST(SidebarSectionLayout, ToolbarKeepsBackAndForwardRightUnlessTheLeftGroupReachesThem) {
    struct Case {
        double width;
        bool update, downloads;
        double downloadsX, backX;
    };
    // Back normally sits 58 from the right edge: 222 at width 280 and 142 at width 200. The left
    // group needs 153, plus 30 for each shown button, and the larger value wins. At 200 with both
    // buttons that is 213. A hidden update button gives its place to downloads, which moves from
    // 183 to 153.
    const std::vector<Case> cases = {
        {280, false, false, 153, 222},
        {280, true, true, 183, 222},
        {200, false, false, 153, 153},  // Back starts where the hidden downloads button would
        {200, false, true, 153, 183},
        {200, true, true, 183, 213},  // pushed past the right edge
    };
    for (const auto& c : cases) {
        const auto f = layoutToolbar(c.width, {Rect{65, 553, 14, 14}, c.update, c.downloads});
        // Centred on the window buttons: 553 + 7 and 549 + 11 both give 560.
        EXPECT_EQ(f.sidebarToggle, (Rect{91, 549, 24, 22}));
        EXPECT_EQ(f.newTab.x, 123);
        EXPECT_EQ(f.update.x, 153);
        EXPECT_EQ(f.downloads.x, c.downloadsX) << c.width;
        EXPECT_EQ(f.back.x, c.backX) << c.width;
        EXPECT_EQ(f.forward.x, c.backX + 26);
        EXPECT_EQ(f.forward.y, 549);
    }
}

TEST(SidebarSectionLayout, HeadingHoverShowsOnlyTheButtonOfTheStripUnderThePointer) {
    HeadingHoverInput in;
    in.historyHeading = {16, 220, 188, 18};
    in.savedHeading = {16, 342, 216, 18};
    in.historyHeadingShown = true;
    in.savedHeadingShown = true;
    in.panelWidth = 280;
    struct Case {
        const char* name;
        bool inside, searching, historyShown;
        double x, y;
        bool clear, folder;
    };
    // A strip spans the panel's width, not just its heading: x 270 and x 5 lie outside both
    // headings and still count. It also reaches a little below the heading, as y 216 hits the one
    // starting at 220 but 214.5 doesn't. Searching suppresses only the folder button; the clear
    // button depends on its heading being shown.
    const std::vector<Case> cases = {
        {"over the History strip", true, false, true, 270, 216, true, false},
        {"History strip, section hidden", true, false, false, 270, 216, false, false},
        {"just below the History strip", true, false, true, 100, 214.5, false, false},
        {"over the Saved strip", true, false, true, 5, 360, false, true},
        {"Saved strip while searching", true, true, true, 5, 360, false, false},
        {"between the strips", true, false, true, 100, 300, false, false},
        {"pointer outside the panel", false, false, true, 270, 216, false, false},
    };
    for (const auto& c : cases) {
        in.isSearching = c.searching;
        in.historyHeadingShown = c.historyShown;
        const auto h = headingHover(in, c.inside, c.x, c.y);
        EXPECT_EQ(h.clearButtonShown, c.clear) << c.name;
        EXPECT_EQ(h.newFolderShown, c.folder) << c.name;
    }
}

// The lower edge belongs to the band: 600 - 44 = 556 is inside and 555.5 is not.
TEST(SidebarSectionLayout, TitleBandIsTheTop44Points) {
    EXPECT_TRUE(isInTitleBand(600, 556));
    EXPECT_TRUE(isInTitleBand(600, 599));
    EXPECT_FALSE(isInTitleBand(600, 555.5));
}

}  // namespace
}  // namespace quenmar::sidebar
