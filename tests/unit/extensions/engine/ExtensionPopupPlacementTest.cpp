/*
 * Checks in one table how a popup page's wanted size and the room around its button become a
 * direction and a final size.
 */
#include "extensions/engine/ExtensionPageSizes.h"

#include <gtest/gtest.h>

#include <vector>

namespace quenmar {
namespace {

TEST(ExtensionPopupPlacement, KeepsThePageWithinItsLimitsAndWhollyOnTheScreen) {
    struct Case {
        const char* name;
        int width, height, above, below, screenWidth;
        ExtensionPopupPlacement expected;
    };
    const std::vector<Case> cases = {
        {"a small page opens below at the smallest size", 200, 100, 40, 800, 1440, {false, 360, 400}},
        {"a large page is held to 800 by 700", 1000, 900, 40, 840, 1440, {false, 800, 700}},
        {"a button at the bottom of a tall screen opens upward", 1000, 900, 860, 20, 1440, {true, 800, 700}},
        {"no side has room for all of it: the larger side, the page shortened", 1000, 900, 600, 183, 1440, {true, 800, 570}},
        {"below wins while the page fits there", 520, 460, 700, 500, 1440, {false, 520, 460}},
        {"a narrow screen narrows the page", 1000, 900, 40, 840, 640, {false, 610, 700}},
    };
    // The last argument, 30, comes off the room on a side and off the screen's width: 600 above
    // leaves a height of 570, a width of 640 leaves 610, and 460 still fits below because 500
    // leaves 470.
    for (const auto& c : cases)
        EXPECT_EQ(extensionPopupPlacement(c.width, c.height, c.above, c.below, c.screenWidth, 30), c.expected) << c.name;
}

}  // namespace
}  // namespace quenmar
