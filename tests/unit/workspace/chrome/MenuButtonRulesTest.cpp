/*
 * Checks the menu button's drawing rules: where its three dots sit, how they hop while a page
 * loads, and its tooltip and reserved text width. The animation is a pure function of dot and
 * time, so it can be tested at chosen moments without a timer.
 */
#include <gtest/gtest.h>

#include "workspace/chrome/MenuButtonRules.h"

namespace quenmar {
namespace {

TEST(MenuButtonRules, DotsSitAroundTheCentre) {
    const Rect bounds{0, 0, 30, 20};
    using C = std::array<DotCentre, 3>;
    // The middle dot is at the bounds' centre and the others 6 points either side, along x or,
    // with true, along y.
    EXPECT_EQ(menuDotCentres(bounds, false), (C{DotCentre{9, 10}, DotCentre{15, 10}, DotCentre{21, 10}}));
    EXPECT_EQ(menuDotCentres(bounds, true), (C{DotCentre{15, 4}, DotCentre{15, 10}, DotCentre{15, 16}}));
}

// A hop lasts 0.45 s, peaks at 2.5 halfway and repeats every 0.9 s. Each dot starts 0.12 s after
// the one before, so dot 1 peaks at 0.12 + 0.225 = 0.345. Times before a dot's start, including
// negative ones, give no lift.
TEST(MenuButtonRules, LoadingDanceLift) {
    struct Case {
        int dot;
        double t;
        double lift;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},       {0, 0.225, 2.5},   {0, 0.45, 0},          {0, 0.7, 0},  {0, 0.9 + 0.225, 2.5},
        {1, 0.1, 0},     {1, 0.345, 2.5},   {2, 0.24 + 0.225, 2.5}, {2, 0.2, 0}, {0, -1, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(loadingDanceLift(c.dot, c.t), c.lift, 1e-6) << c.dot << " at " << c.t;
    // Easing out on the way up (past half height at half time), easing in on the way down (still above half).
    EXPECT_GT(loadingDanceLift(0, 0.1125), 1.25);
    EXPECT_GT(loadingDanceLift(0, 0.3375), 1.25);
    // Every lift lies within the hop.
    for (double t = 0; t < 3; t += 0.01)
        for (int dot = 0; dot < 3; ++dot) {
            EXPECT_GE(loadingDanceLift(dot, t), 0);
            EXPECT_LE(loadingDanceLift(dot, t), 2.5 + 1e-9);
        }
}

TEST(MenuButtonRules, ToolTipAndReservedTextWidth) {
    EXPECT_EQ(menuButtonToolTip(false), "Workspace menu");
    EXPECT_EQ(menuButtonToolTip(true), "Workspace menu — Loading webpage");
    // The measured width is rounded up and then reduced by 2: 17.2 becomes 18, then 16. The result
    // is not held at zero, so callers must expect -2 for an empty text.
    const std::vector<std::pair<double, double>> widths = {{17.2, 16}, {18, 16}, {0, -2}, {0.01, -1}};
    for (const auto& [measured, reserved] : widths) EXPECT_DOUBLE_EQ(reservedTextWidth(measured), reserved) << measured;
}

}  // namespace
}  // namespace quenmar
