/*
 * Checks the geometry and visibility rules of the window's chrome: the border ring, the floating
 * buttons, their hover areas and the hit test. A ChromeState describes the moment, and the
 * functions derive frames, radii and visibility from it together with plain rectangles. The hit
 * test depends on the same visibility rules, so a button that is not shown lets the pointer
 * through to the page. In these coordinates y grows upward, which is why the top edge of an 800 x
 * 600 window is at 600.
 */
#include <gtest/gtest.h>

#include "workspace/chrome/ChromeRules.h"

namespace quenmar::chrome {
namespace {

TEST(ChromeRules, ContentFrameAndCorners) {
    const Rect bounds{0, 0, 800, 600};
    ChromeState state;
    // The opaque border takes 8 points on each side: 800 - 16 = 784 and 600 - 16 = 584. A
    // transparent border or full screen gives the content the full bounds.
    EXPECT_EQ(contentFrame(bounds, state), (Rect{8, 8, 784, 584}));
    state.isBorderTransparent = true;
    EXPECT_EQ(contentFrame(bounds, state), bounds);
    state = {};
    state.isFullScreen = true;
    EXPECT_EQ(contentFrame(bounds, state), bounds);

    // The inner radius fits the outer one less the 8 point border, with 7 as the lowest value: 20
    // gives 12, while 12 would give 4 and is raised to 7.
    const std::vector<std::pair<double, double>> radii = {{12, 7}, {20, 12}, {kDefaultWindowCornerRadius, 7}};
    for (const auto& [outer, inner] : radii) EXPECT_EQ(contentCornerRadius(outer), inner) << outer;
    ChromeState opaque, transparent, fullScreen;
    transparent.isBorderTransparent = true;
    // Both flags are set to show that full screen wins over the transparent border: the corners
    // are square instead of taking the window's radius.
    fullScreen.isFullScreen = fullScreen.isBorderTransparent = true;
    EXPECT_EQ(pageCornerRadius(opaque, 20), 12);
    EXPECT_EQ(pageCornerRadius(transparent, 20), 20);
    EXPECT_EQ(pageCornerRadius(fullScreen, 20), 0);
}

TEST(ChromeRules, FloatingControlsAndTheirHoverAreas) {
    const Rect bounds{0, 0, 800, 600};
    const Rect content{8, 8, 784, 584};
    const Rect page{281, 8, 511, 584};
    const auto menu = menuGlassFrame(page, content);
    // Centred on the page, not on the whole content: 281 + 511 / 2 = 536.5, less half the width of
    // 44. The content's top edge is 592, so a top of 573 + 16 = 589 leaves a gap of 3.
    EXPECT_EQ(menu, (Rect{281 + 255.5 - 22, 573, 44, 16}));
    // Sits 3 points inside the content's left edge and is centred on its height: 8 + 584 / 2 - 22
    // = 278.
    EXPECT_EQ(sidebarGlassFrame(content), (Rect{11, 278, 16, 44}));
    EXPECT_EQ(updateGlassFrame(content), (Rect{96, 573, 24, 16}));

    ChromeState hidden;
    // Grows by 8 at each side and 6 below, then fills the rest up to the window's edge: 567 + 33 =
    // 600.
    EXPECT_EQ(menuHoverRect(menu, bounds, hidden), (Rect{menu.x - 8, 567, 60, 33}));  // up to the top edge
    // Reaches the window's left edge at 0 and extends 8 past the button on the other sides: 11 +
    // 16 + 8 = 35 wide.
    EXPECT_EQ(sidebarHoverRect(sidebarGlassFrame(content), bounds, hidden), (Rect{0, 270, 35, 60}));
    ChromeState shown;
    shown.areTabsVisible = true;
    // With the tabs visible the floating buttons are not offered, so their hover areas have to be
    // empty as well.
    EXPECT_TRUE(isEmpty(menuHoverRect(menu, bounds, shown)));
    EXPECT_TRUE(isEmpty(sidebarHoverRect(sidebarGlassFrame(content), bounds, shown)));
    ChromeState noSidebar;
    noSidebar.isSidebarAvailable = false;
    EXPECT_TRUE(isEmpty(sidebarHoverRect(sidebarGlassFrame(content), bounds, noSidebar)));

    // Grown by 4 at the sides and below, and up to the height of 600 above: 566 + 34 = 600. An
    // empty frame must stay empty, or the growth would create a hover area where there are no
    // buttons.
    EXPECT_EQ(windowControlsHoverRect({10, 570, 60, 20}, 600), (Rect{6, 566, 68, 34}));
    EXPECT_TRUE(isEmpty(windowControlsHoverRect({}, 600)));
}

// Each case changes a default state, in which the tabs are hidden and a sidebar is available. The
// window buttons follow the opposite rule to the floating ones: visible tabs show them and hide
// the others.
TEST(ChromeRules, WhichControlsShow) {
    struct Case {
        const char* name;
        ChromeState state;
        bool menu, sidebar, update, windowButtons;
    };
    // Builds a state from the defaults plus one change, so each row names just the fields that
    // matter to it.
    auto with = [](auto change) {
        ChromeState s;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"nothing near", {}, false, false, false, false},
        {"hovering the menu", with([](auto& s) { s.isHoveringMenu = true; }), true, false, false, false},
        {"loading", with([](auto& s) { s.isLoading = true; }), true, false, false, false},
        {"downloads", with([](auto& s) { s.hasActiveDownloads = true; }), true, false, false, false},
        {"menu open", with([](auto& s) { s.isMenuOpen = true; }), true, false, false, false},
        {"hovering the sidebar button", with([](auto& s) { s.isHoveringSidebar = true; }), false, true, false, false},
        {"no sidebar to toggle", with([](auto& s) { s.isHoveringSidebar = true, s.isSidebarAvailable = false; }), false, false, false, false},
        {"update ready", with([](auto& s) { s.isUpdateReady = true; }), false, false, true, false},
        {"hovering the window buttons", with([](auto& s) { s.isHoveringWindowControls = true; }), false, false, false, true},
        {"full screen", with([](auto& s) { s.isFullScreen = true; }), false, false, false, true},
        {"tabs visible hide every floating control",
         with([](auto& s) { s.areTabsVisible = s.isHoveringMenu = s.isLoading = s.isHoveringSidebar = s.isUpdateReady = true; }), false,
         false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shouldShowMenu(c.state), c.menu) << c.name;
        EXPECT_EQ(shouldShowSidebarButton(c.state), c.sidebar) << c.name;
        EXPECT_EQ(shouldShowUpdateButton(c.state), c.update) << c.name;
        EXPECT_EQ(shouldShowWindowButtons(c.state), c.windowButtons) << c.name;
    }
}

TEST(ChromeRules, HitTesting) {
    // The window bounds followed by the menu, sidebar and update button frames.
    ChromeFrames frames{{0, 0, 800, 600}, {378, 573, 44, 16}, {11, 278, 16, 44}, {96, 573, 24, 16}};
    ChromeState plain;
    ChromeState hovering;
    hovering.isHoveringMenu = hovering.isHoveringSidebar = true;
    ChromeState transparent;
    transparent.isBorderTransparent = true;
    ChromeState fullScreen;
    fullScreen.isFullScreen = true;
    struct Case {
        const char* name;
        Point point;
        ChromeState state;
        ChromeHit hit;
    };
    // The ring is the 8 point border, so x 4 and y 597 (above 592) lie on it. The same point (400,
    // 580) gives the page or the menu button depending only on the hover flag. A point outside the
    // window counts as page, not as a drag.
    const std::vector<Case> cases = {
        {"inside the ring", {400, 300}, plain, ChromeHit::page},
        {"on the ring", {4, 300}, plain, ChromeHit::windowDrag},
        {"on the ring's top edge", {400, 597}, plain, ChromeHit::windowDrag},
        {"outside", {900, 300}, plain, ChromeHit::page},
        {"a hidden menu button", {400, 580}, plain, ChromeHit::page},
        {"the shown menu button", {400, 580}, hovering, ChromeHit::menuButton},
        {"the shown sidebar button", {15, 300}, hovering, ChromeHit::sidebarButton},
        {"a transparent border leaves the edge to the page", {795, 300}, transparent, ChromeHit::page},
        {"full screen", {4, 300}, fullScreen, ChromeHit::page},
    };
    for (const auto& c : cases) EXPECT_EQ(hitTest(c.point, frames, c.state), c.hit) << c.name;
    ChromeState update;
    update.isUpdateReady = true;
    EXPECT_EQ(hitTest({100, 580}, frames, update), ChromeHit::updateButton);
}

// Works from the page size outwards: 800 + 240 sidebar + 1 divider + 16 border = 1057 wide, and
// 600 + 16 = 616 high. The border is left out when transparent or in full screen, and a hidden
// sidebar drops both its width and the divider.
TEST(ChromeRules, SidebarWindowContentSize) {
    ChromeState opaque, transparent, fullScreen;
    transparent.isBorderTransparent = true;
    fullScreen.isFullScreen = true;
    EXPECT_EQ(sidebarWindowContentSize({800, 600}, true, 240, opaque), (Size{1057, 616}));
    EXPECT_EQ(sidebarWindowContentSize({800, 600}, true, 240, transparent), (Size{1041, 600}));
    EXPECT_EQ(sidebarWindowContentSize({800, 600}, true, 240, fullScreen), (Size{1041, 600}));
    EXPECT_EQ(sidebarWindowContentSize({800, 600}, false, 240, opaque), (Size{816, 616}));
}

TEST(ChromeRules, FlippingBetweenAxes) {
    // The new y is the height less the old y and the rectangle's own height: 600 - 20 - 40 = 540.
    // Applying it again gives back 20, so one function serves both directions.
    EXPECT_EQ(flipped({10, 20, 30, 40}, 600), (Rect{10, 540, 30, 40}));
    EXPECT_EQ(flipped(flipped({10, 20, 30, 40}, 600), 600), (Rect{10, 20, 30, 40}));
}

}  // namespace
}  // namespace quenmar::chrome
