#include <gtest/gtest.h>

#include "workspace/toptabs/TopTabsWindowLayout.h"

namespace quenmar::toptabs {
namespace {

struct WindowCase {
    const char* name;
    Rect bounds;
    bool stripShown, transparent, fullScreen;
    Rect strip, page;
    double pageRadius;  // with a window radius of 10
};

TEST(TopTabsWindowLayout, StripPageAndCornersForEachWindowState) {
    const WindowCase cases[] = {
        {"opaque, strip shown", {0, 0, 1000, 900}, true, false, false, {0, 848, 1000, 52}, {8, 8, 984, 840}, 7},
        {"opaque, strip hidden", {0, 0, 1000, 900}, false, false, false, {0, 848, 1000, 52}, {8, 8, 984, 884}, 7},
        {"transparent, strip shown", {0, 0, 1000, 900}, true, true, false, {0, 848, 1000, 52}, {0, 0, 1000, 848}, 0},
        {"transparent, strip hidden", {0, 0, 1000, 900}, false, true, false, {0, 848, 1000, 52}, {0, 0, 1000, 900}, 10},
        {"full screen, strip shown", {0, 0, 1000, 900}, true, false, true, {0, 848, 1000, 52}, {0, 0, 1000, 848}, 0},
        {"full screen, strip hidden", {0, 0, 1000, 900}, false, false, true, {0, 848, 1000, 52}, {0, 0, 1000, 900}, 0},
        // Lower than the strip: the strip sits at the bottom and the page has no height, never a negative one.
        {"lower than the strip", {0, 0, 400, 40}, true, false, false, {0, 0, 400, 52}, {8, 8, 384, 0}, 7},
        {"just the strip and the ring", {0, 0, 400, 60}, true, false, false, {0, 8, 400, 52}, {8, 8, 384, 0}, 7},
    };
    for (const auto& c : cases) {
        chrome::ChromeState state;
        state.isBorderTransparent = c.transparent;
        state.isFullScreen = c.fullScreen;
        state = withStrip(state, c.stripShown);
        EXPECT_EQ(state.areTabsVisible, c.stripShown) << c.name;
        EXPECT_EQ(stripFrame(c.bounds), c.strip) << c.name;
        EXPECT_EQ(chrome::contentFrame(c.bounds, state), c.page) << c.name;
        EXPECT_EQ(chrome::pageCornerRadius(state, chrome::kDefaultWindowCornerRadius), c.pageRadius) << c.name;
    }
    // The page's corners follow a larger window radius, 8 in, under an opaque border.
    EXPECT_EQ(chrome::pageCornerRadius(withStrip({}, true), 26), 18);
    // Hiding the strip gives the band back.
    EXPECT_EQ(withStrip(withStrip({}, true), false).topBand, 0);
}

TEST(TopTabsWindowLayout, WindowContentSizeForAPageSize) {
    chrome::ChromeState opaque, transparent, fullScreen;
    transparent.isBorderTransparent = true;
    fullScreen.isFullScreen = true;
    const struct {
        bool stripShown;
        chrome::ChromeState state;
        chrome::Size expected;
    } cases[] = {
        {true, opaque, {816, 660}},  // the strip takes the top edge: only the bottom ring counts
        {true, transparent, {800, 652}},
        {true, fullScreen, {800, 652}},
        {false, opaque, {816, 616}},
        {false, transparent, {800, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowContentSize({800, 600}, c.stripShown, c.state), c.expected)
            << c.stripShown << c.state.isBorderTransparent << c.state.isFullScreen;
}

}  // namespace
}  // namespace quenmar::toptabs
