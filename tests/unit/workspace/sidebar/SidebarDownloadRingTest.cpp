#include <gtest/gtest.h>

#include "workspace/sidebar/SidebarDownloadRing.h"

namespace quenmar::sidebar {
namespace {

TEST(SidebarDownloadRing, ProgressIsClampedAndTheArcRunsClockwiseFromTheTop) {
    struct Case {
        double progress;
        double fraction;
        bool drawsArc;
        double endDegrees;
    };
    const Case cases[] = {
        {0.0, 0.0, false, 90},     // the faint track only
        {-0.2, 0.0, false, 90},    // below 0 counts as nothing done
        {0.25, 0.25, true, 0},     // a quarter: from the top to the right
        {0.5, 0.5, true, -90},
        {1.3, 1.0, true, -270},    // a full circle, never more
    };
    for (const auto& c : cases) {
        const auto ring = downloadRing(c.progress, 24, 22);
        ASSERT_TRUE(ring) << c.progress;
        EXPECT_DOUBLE_EQ(ring->fraction, c.fraction) << c.progress;
        EXPECT_EQ(ring->drawsArc, c.drawsArc) << c.progress;
        EXPECT_DOUBLE_EQ(ring->startDegrees, 90) << c.progress;
        EXPECT_DOUBLE_EQ(ring->endDegrees, c.endDegrees) << c.progress;
    }
    EXPECT_FALSE(downloadRing(std::nullopt, 24, 22));
}

TEST(SidebarDownloadRing, RingIsA15PointSquareAboutTheMiddleInsetByHalfItsLine) {
    const auto ring = downloadRing(0.4, 24, 22);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->rect, (Rect{5.25, 4.25, 13.5, 13.5}));
    EXPECT_DOUBLE_EQ(ring->radius, 6.75);
    EXPECT_DOUBLE_EQ(ring->lineWidth, 1.5);
    EXPECT_DOUBLE_EQ(ring->trackAlpha, 0.25);
}

TEST(SidebarDownloadRing, ActiveDownloadsShowASmallBoldArrowInsideTheRing) {
    const auto idle = downloadSymbol(false), active = downloadSymbol(true);
    EXPECT_EQ(idle.symbol, "arrow.down.circle");
    EXPECT_EQ(idle.pointSize, 13);
    EXPECT_FALSE(idle.bold);
    EXPECT_EQ(active.symbol, "arrow.down");
    EXPECT_EQ(active.pointSize, 7);
    EXPECT_TRUE(active.bold);
}

}  // namespace
}  // namespace quenmar::sidebar
