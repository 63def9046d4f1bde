#include <gtest/gtest.h>

#include "workspace/toptabs/TopTabReorderSlides.h"

namespace quenmar::toptabs {
namespace {

TEST(TopTabReorderSlides, ANeighbourEasesFromWhereItShowedToItsNewPlace) {
    ReorderSlides slides;
    EXPECT_EQ(slides.shownX("B", 240, 10), 240);  // nothing slides: it stands in its place
    slides.slide("B", 100, 240, 10);
    const struct {
        double elapsed;
        double low, high;  // where it may stand then
    } cases[] = {
        {-0.01, 100, 100},                                   // a clock read just before the start
        {0, 100, 100},
        {kReorderSlideSeconds / 4, 100.01, 135},             // slow at first, but moving
        {kReorderSlideSeconds / 2, 170 - 1e-6, 170 + 1e-6},  // halfway at half time
        {kReorderSlideSeconds * 3 / 4, 205, 239.99},         // slow again towards the end
        {kReorderSlideSeconds, 240, 240},
        {1, 240, 240},
    };
    for (const auto& c : cases) {
        const double x = slides.shownX("B", 240, 10 + c.elapsed);
        EXPECT_GE(x, c.low) << c.elapsed;
        EXPECT_LE(x, c.high) << c.elapsed;
    }
    EXPECT_EQ(slides.shownX("C", 50, 10.05), 50);  // another item is not affected
}

TEST(TopTabReorderSlides, ANewPlaceMidwayTurnsTheSlideWithoutAJump) {
    ReorderSlides slides;
    slides.slide("B", 100, 240, 10);
    const double now = 10 + kReorderSlideSeconds / 2;
    const double midway = slides.shownX("B", 240, now);
    slides.slide("B", midway, 100, now);
    EXPECT_EQ(slides.shownX("B", 100, now), midway);
    EXPECT_LT(slides.shownX("B", 100, now + kReorderSlideSeconds / 2), midway);
    EXPECT_EQ(slides.shownX("B", 100, now + kReorderSlideSeconds), 100);
    // A place given without a slide (animations turned off meanwhile) is taken at once.
    EXPECT_EQ(slides.shownX("B", 380, now + 0.01), 380);
}

TEST(TopTabReorderSlides, FinishedSlidesArePrunedAndStillStandingItemsNeverSlide) {
    ReorderSlides slides;
    slides.slide("A", 0, 0, 10);
    EXPECT_FALSE(slides.prune(10));
    slides.slide("B", 100, 240, 10);
    slides.slide("C", 240, 380, 10.05);
    EXPECT_TRUE(slides.prune(10 + kReorderSlideSeconds));  // B has arrived, C has not
    EXPECT_EQ(slides.shownX("B", 240, 10 + kReorderSlideSeconds), 240);
    EXPECT_LT(slides.shownX("C", 380, 10 + kReorderSlideSeconds), 380);
    EXPECT_FALSE(slides.prune(10.2));
    slides.slide("D", 0, 140, 20);
    slides.clear();
    EXPECT_FALSE(slides.prune(20));
    EXPECT_EQ(slides.shownX("D", 140, 20), 140);
}

}  // namespace
}  // namespace quenmar::toptabs
