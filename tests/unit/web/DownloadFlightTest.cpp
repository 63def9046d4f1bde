/*
 * Checks the path of a download's flying icon: an arc from a start point to the centre of a target
 * rectangle, shrinking and fading on the way.
 */
#include "web/DownloadFlight.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(DownloadFlight, EndScaleFollowsTheTarget) {
    // The scale is the target's side divided by 56, kept between 0.2 and 1: 8 / 56 is about 0.14
    // and becomes 0.2.
    struct Case {
        double side, scale;
    } cases[] = {{24, 24.0 / 56}, {8, 0.2}, {100, 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(DownloadFlightPath({0, 0}, {100, 100, c.side, c.side}).endScale(), c.scale) << c.side;
}

TEST(DownloadFlight, ArcRisesAboveTheHigherEnd) {
    // The arc ends at the target's centre: 190 + 20 / 2 = 200.
    EXPECT_DOUBLE_EQ(DownloadFlightPath({0, 100}, {190, 90, 20, 20}).controlPoint().y, 180);   // 200 apart: 80
    EXPECT_DOUBLE_EQ(DownloadFlightPath({0, 100}, {790, 90, 20, 20}).controlPoint().y, 300);   // 800 apart: 200
    EXPECT_DOUBLE_EQ(DownloadFlightPath({0, 100}, {790, 90, 20, 20}).controlPoint().x, 400);
}

TEST(DownloadFlight, StartsWholeAndEndsShrunkAndFaded) {
    DownloadFlightPath path({10, 20}, {300, 400, 24, 24});
    const auto first = path.stateAt(0);
    EXPECT_NEAR(first.position.x, 10, 1e-9);
    EXPECT_NEAR(first.position.y, 20, 1e-9);
    EXPECT_EQ(first.opacity, 1);
    EXPECT_EQ(first.scale, 1);
    const auto last = path.stateAt(1);
    // The centre again: 300 + 24 / 2 = 312.
    EXPECT_NEAR(last.position.x, 312, 1e-6);
    EXPECT_NEAR(last.position.y, 412, 1e-6);
    EXPECT_NEAR(last.opacity, 0, 1e-9);
    EXPECT_NEAR(last.scale, 24.0 / 56, 1e-9);
    EXPECT_EQ(path.stateAt(0.5).opacity, 1) << "fully visible until 80 % of the way";
    EXPECT_NEAR(DownloadFlightPath::easeInEaseOut(0.5), 0.5, 1e-6);
    EXPECT_LT(DownloadFlightPath::easeInEaseOut(0.1), 0.1);
}

}  // namespace
}  // namespace quenmar
