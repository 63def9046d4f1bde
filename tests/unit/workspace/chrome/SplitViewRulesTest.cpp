/*
 * Checks how a window's width is split between sidebar, divider and page, and how SplitViewModel
 * remembers the sidebar's width. Free functions compute the frames and drag limits, while the
 * model holds visibility, the remembered width and the drag in progress. A drag needs beginDrag
 * first, then dragTo for each move and endDrag at the release. The remembered width outlives
 * hiding, so the sidebar can return at its former size.
 */
#include <gtest/gtest.h>

#include "workspace/chrome/SplitViewRules.h"

namespace quenmar::split_view {
namespace {

TEST(SplitViewRules, PaneFramesKeepTheSidebarWithinItsLimits) {
    struct Case {
        double width;
        bool visible;
        double remembered;
        // In order: the sidebar's width, the divider's width, the page's x and the page's width.
        PaneFrames frames;
    };
    // The page's reserve is 240, so a width of 500 allows the sidebar 500 - 240 = 260. The divider
    // then takes one more point, which leaves the page 239.
    const std::vector<Case> cases = {
        {1000, true, 272, {272, 1, 273, 727}},
        {500, true, 300, {260, 1, 261, 239}},   // limited by the page's reserve; the divider costs the page a point
        {300, true, 272, {100, 1, 101, 199}},   // the reserve never pushes the sidebar under 100
        {1400, true, 520, {400, 1, 401, 999}},  // never wider than 400
        {1000, true, 90, {90, 1, 91, 909}},     // a remembered width under 100 is used as it is
        {1000, false, 272, {0, 0, 0, 1000}},
        {50, true, 272, {100, 1, 101, 0}},      // the page never gets a negative width
    };
    for (const auto& c : cases)
        EXPECT_EQ(paneFrames(c.width, c.visible, c.remembered), c.frames) << c.width << " " << c.remembered;
}

// The highest position is the width less 240, held within 100...400. The lowest is 205 unless that
// exceeds the highest: at 400 both are 160, so the limits never cross and the divider cannot move.
TEST(SplitViewRules, DividerDragLimits) {
    const std::vector<std::tuple<double, double, double>> cases = {
        {1000, 205, 400}, {500, 205, 260}, {400, 160, 160}, {300, 100, 100}};
    for (const auto& [width, lowest, highest] : cases) {
        EXPECT_EQ(minimumDividerCoordinate(width), lowest) << width;
        EXPECT_EQ(maximumDividerCoordinate(width), highest) << width;
    }
}

// The second argument is the width on screen at the time of the call. It is stored only when a
// visible sidebar gets hidden and the width is usable: 90 leaves 272 in place, 310 replaces it.
// The result says whether the visibility changed.
TEST(SplitViewRules, HidingRemembersTheShownWidthUnlessTooNarrow) {
    SplitViewModel model;
    EXPECT_FALSE(model.isSidebarVisible());
    EXPECT_EQ(model.sidebarWidth(), 272);
    EXPECT_TRUE(model.setSidebarVisible(true, 0));
    EXPECT_FALSE(model.setSidebarVisible(true, 272));  // no change, nothing to report
    EXPECT_TRUE(model.setSidebarVisible(false, 90));
    EXPECT_EQ(model.sidebarWidth(), 272);
    model.setSidebarVisible(true, 0);
    EXPECT_TRUE(model.setSidebarVisible(false, 310));
    EXPECT_EQ(model.sidebarWidth(), 310);
    EXPECT_FALSE(model.setSidebarVisible(false, 120));  // already hidden: the shown width means nothing
    EXPECT_EQ(model.sidebarWidth(), 310);
}

TEST(SplitViewRules, DraggingTheDivider) {
    struct Step {
        double x;
        // Holds the new visibility when this move changed it, and nothing when it stayed the same.
        std::optional<bool> change;
        bool visible;
        double remembered;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double afterRelease;
        bool visibleAfter;
    };
    // The total width of 1000 limits the divider to 205...400, so 150 is held at 205, while 40 is
    // far enough left to collapse the sidebar. Collapsing puts back the 300 from before the drag,
    // not the 250 passed on the way.
    const std::vector<Case> cases = {
        {"a new width is remembered", {{330, std::nullopt, true, 330}}, 330, true},
        {"held within the limits", {{150, std::nullopt, true, 205}, {900, std::nullopt, true, 400}}, 400, true},
        {"collapsing keeps the width from before the drag",
         {{250, std::nullopt, true, 250}, {40, false, false, 300}}, 300, false},
        {"dragging back out of the collapse shows it again",
         {{10, false, false, 300}, {260, true, true, 260}}, 260, true},
    };
    for (const auto& c : cases) {
        SplitViewModel model;
        model.setSidebarVisible(true, 0);
        model.setSidebarWidth(300);
        // The drag starts at the remembered width of 300, the value a collapse has to restore.
        model.beginDrag(300);
        // The steps share one model and build on each other, since showing the sidebar again
        // depends on the collapse before it.
        for (const auto& step : c.steps) {
            EXPECT_EQ(model.dragTo(step.x, 1000), step.change) << c.name << " x " << step.x;
            EXPECT_EQ(model.isSidebarVisible(), step.visible) << c.name << " x " << step.x;
            EXPECT_EQ(model.sidebarWidth(), step.remembered) << c.name << " x " << step.x;
        }
        model.endDrag();
        EXPECT_FALSE(model.isDragging());
        EXPECT_EQ(model.sidebarWidth(), c.afterRelease) << c.name;
        EXPECT_EQ(model.isSidebarVisible(), c.visibleAfter) << c.name;
    }
}

// Position 10 would collapse the sidebar during a drag. Without beginDrag it must leave visibility
// and width alone.
TEST(SplitViewRules, MovesWithoutAPressChangeNothing) {
    SplitViewModel model;
    model.setSidebarVisible(true, 0);
    EXPECT_EQ(model.dragTo(10, 1000), std::nullopt);
    EXPECT_TRUE(model.isSidebarVisible());
    EXPECT_EQ(model.sidebarWidth(), 272);
}

}  // namespace
}  // namespace quenmar::split_view
