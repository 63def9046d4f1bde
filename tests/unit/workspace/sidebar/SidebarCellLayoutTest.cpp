#include <gtest/gtest.h>

#include "workspace/sidebar/SidebarCellLayout.h"

namespace quenmar::sidebar {
namespace {

CellLayoutInput tabRow(double width) {
    CellLayoutInput in;
    in.width = width;
    in.height = 40;
    return in;
}

TEST(SidebarCellLayout, HoveredTabRowShowsCloseAndFadesTheNameBeforeIt) {
    CellLayoutInput in = tabRow(240);
    in.visible.close = true;
    const auto l = layoutCell(in);
    EXPECT_EQ(l.close, (Rect{212, 10, 20, 20}));
    EXPECT_EQ(l.symbol, (Rect{10, 12, 16, 16}));
    EXPECT_EQ(l.name, (Rect{34, 18, 196, 17}));
    EXPECT_EQ(l.detail, (Rect{34, 4, 196, 14}));
    ASSERT_TRUE(l.nameFade.masked);
    EXPECT_DOUBLE_EQ(34 + l.nameFade.start * l.name.width, 182);
    EXPECT_DOUBLE_EQ(34 + l.nameFade.end * l.name.width, 210);
}

TEST(SidebarCellLayout, AccessoryPlacement) {
    struct Case {
        const char* name;
        CellLayoutInput in;
        Rect symbol, nameFrame, close, pin, audio;
    };
    CellLayoutInput compact = tabRow(240);
    compact.isHistory = true;
    compact.visible.close = true;
    CellLayoutInput child = compact;
    child.isHistoryChild = true;
    child.visible.close = false;
    CellLayoutInput badge = tabRow(240);
    badge.badgeVisible = true;
    badge.visible.close = true;
    badge.visible.pin = true;
    CellLayoutInput audioText = tabRow(240);
    audioText.visible.audio = true;
    audioText.hasVolumeText = true;
    audioText.volumeTextWidth = 24;
    const std::vector<Case> cases = {
        {"compact row", compact, {6, 12, 16, 16}, {30, 18, 200, 17}, {216, 11, 18, 18}, {196, 10, 20, 20}, {196, 10, 20, 20}},
        {"visit under a domain", child, {16, 12, 16, 16}, {40, 18, 190, 17}, {216, 11, 18, 18}, {214, 10, 20, 20}, {214, 10, 20, 20}},
        {"badge then close and pin", badge, {10, 12, 16, 16}, {34, 18, 196, 17}, {190, 10, 20, 20}, {170, 10, 20, 20}, {150, 10, 20, 20}},
        {"audio with its percentage", audioText, {10, 12, 16, 16}, {34, 18, 196, 17}, {212, 10, 20, 20}, {212, 10, 20, 20}, {188, 10, 44, 20}},
    };
    for (const auto& c : cases) {
        const auto l = layoutCell(c.in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.symbol, c.symbol);
        EXPECT_EQ(l.name, c.nameFrame);
        EXPECT_EQ(l.close, c.close);
        EXPECT_EQ(l.pin, c.pin);
        EXPECT_EQ(l.audio, c.audio);
    }
    EXPECT_EQ(layoutCell(badge).badge, (Rect{214, 11, 18, 18}));
    EXPECT_TRUE(layoutCell(audioText).audioShowsText);
    EXPECT_FALSE(layoutCell(badge).audioShowsText);
}

TEST(SidebarCellLayout, NarrowRowDropsThePercentageSoTheSliderKeeps56Points) {
    CellLayoutInput in = tabRow(120);
    in.visible.audio = true;
    in.isAdjustingVolume = true;
    in.hasVolumeText = true;
    in.volumeTextWidth = 30;
    auto l = layoutCell(in);
    EXPECT_EQ(l.audio, (Rect{92, 10, 20, 20}));
    EXPECT_FALSE(l.audioShowsText);
    ASSERT_TRUE(l.volumeControl);
    EXPECT_EQ(*l.volumeControl, (Rect{34, 4, 52, 32}));

    in.width = 240;
    l = layoutCell(in);
    EXPECT_EQ(l.audio, (Rect{182, 10, 50, 20}));
    EXPECT_EQ(*l.volumeControl, (Rect{34, 4, 142, 32}));
}

TEST(SidebarCellLayout, PrivateIndicatorIndentsTheSecondLineAndCountdownFollowsItsFraction) {
    CellLayoutInput in = tabRow(240);
    in.privateIndicatorVisible = true;
    in.countdown = 0.5;
    auto l = layoutCell(in);
    EXPECT_EQ(l.privateIndicator, (Rect{34, 6, 10, 10}));
    EXPECT_EQ(l.detail, (Rect{48, 4, 182, 14}));
    EXPECT_EQ(l.countdown, (Rect{34, 0, 98, 2}));
    EXPECT_FALSE(l.nameFade.masked);  // nothing to fade under
    in.isHistory = true;
    in.countdown = 7;
    EXPECT_EQ(layoutCell(in).countdown, (Rect{30, 2, 200, 2}));
}

TEST(SidebarCellLayout, RightToLeftLabelsStopBeforeTheAccessoriesWithoutFading) {
    CellLayoutInput in = tabRow(240);
    in.visible.close = true;
    in.rightToLeft = true;
    const auto l = layoutCell(in);
    EXPECT_EQ(l.name.width, 172);
    EXPECT_FALSE(l.nameFade.masked);
    EXPECT_FALSE(l.detailFade.masked);
}

TEST(SidebarCellLayout, AccessoryVisibility) {
    struct Case {
        const char* name;
        CellState state;
        bool close, pin, pip;
    };
    CellState hovered{.canClose = true, .canPin = true, .isHovered = true, .showsPictureInPicture = true};
    CellState adjusting = hovered;
    adjusting.isAdjustingVolume = true;
    CellState pinnedIdle{.canClose = true, .canPin = true, .isPinned = true};
    CellState cannotClose{.canClose = false, .isHovered = true};
    const std::vector<Case> cases = {
        {"hovered", hovered, true, true, true},
        {"adjusting the volume", adjusting, false, false, false},
        {"pinned, not hovered", pinnedIdle, false, true, false},
        {"cannot close", cannotClose, false, false, false},
    };
    for (const auto& c : cases) {
        const auto v = accessoryVisibility(c.state);
        EXPECT_EQ(v.close, c.close) << c.name;
        EXPECT_EQ(v.pin, c.pin) << c.name;
        EXPECT_EQ(v.pictureInPicture, c.pip) << c.name;
    }
    CellState capture{.camera = WorkspaceCaptureState::paused, .microphone = WorkspaceCaptureState::off};
    EXPECT_TRUE(accessoryVisibility(capture).camera);
    EXPECT_FALSE(accessoryVisibility(capture).microphone);
}

TEST(SidebarRow, BackgroundRect) {
    EXPECT_EQ(rowBackgroundRect({0, 0, 200, 40}, true), (Rect{2, 0, 196, 40}));
    EXPECT_EQ(rowBackgroundRect({0, 0, 200, 40}, false), (Rect{2, 3, 196, 34}));
    EXPECT_EQ(rowBackgroundRect({0, 0, 3, 4}, false), (Rect{1.5, 2, 0, 0}));
}

TEST(SidebarRow, FillColours) {
    struct Case {
        RowLook look;
        RowFill painted;
    };
    const std::vector<Case> cases = {
        {{.isSelected = true, .isBrowserTab = true, .isPrivate = true}, RowFill::privateSelected},
        {{.isBrowserTab = true, .isPrivate = true}, RowFill::privateUnselected},
        {{.isBrowserTab = true, .isHovered = true}, RowFill::tabHover},
        {{.isSelected = true, .isBrowserTab = true, .isHovered = true}, RowFill::tabActive},
        {{.isSelected = true, .isBrowserTab = true}, RowFill::tabActive},
        {{.isBrowserTab = true}, RowFill::none},
        {{.isHovered = true}, RowFill::none},  // a hovered pinned site shows nothing
        {{.isSelected = true, .isHovered = true}, RowFill::sidebarSelection},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(rowPaintedFill(cases[i].look), cases[i].painted) << i;
    EXPECT_TRUE(rowIsDark({.isPrivate = true}));
    EXPECT_FALSE(rowIsDark({.isSelected = true, .isBrowserTab = true}));
}

TEST(SidebarScrollFade, Stops) {
    const auto both = fadeStops(50, true, true);
    ASSERT_TRUE(both);
    const double positions[] = {0, 6, 24, 24, 34, 50};
    const double locations[] = {0, 0.12, 0.48, 0.48, 0.68, 1};
    const double alphas[] = {0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ((*both)[i].position, positions[i]) << i;
        EXPECT_DOUBLE_EQ((*both)[i].location, locations[i]) << i;
        EXPECT_EQ((*both)[i].alpha, alphas[i]) << i;
    }
    const auto toolbarOnly = fadeStops(600, true, false);
    ASSERT_TRUE(toolbarOnly);
    const double toolbarPositions[] = {0, 0, 0, 548, 568, 600};
    const double toolbarAlphas[] = {1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ((*toolbarOnly)[i].position, toolbarPositions[i]) << i;
        EXPECT_EQ((*toolbarOnly)[i].alpha, toolbarAlphas[i]) << i;
    }
    const auto searchOnly = fadeStops(400, false, true);
    ASSERT_TRUE(searchOnly);
    EXPECT_DOUBLE_EQ((*searchOnly)[1].position, 12);
    EXPECT_DOUBLE_EQ((*searchOnly)[2].position, 48);
    EXPECT_EQ((*searchOnly)[5].alpha, 1);
    EXPECT_FALSE(fadeStops(0, true, true));
    EXPECT_FALSE(fadeStops(300, false, false));
}

TEST(SidebarScrollFade, ClicksPassThroughUnderTheFloatingControls) {
    EXPECT_TRUE(passesThroughToControls(44, 300, true, false));
    EXPECT_FALSE(passesThroughToControls(44.5, 300, true, false));
    EXPECT_FALSE(passesThroughToControls(10, 300, false, true));
    EXPECT_TRUE(passesThroughToControls(300, 11.9, false, true));
    EXPECT_FALSE(passesThroughToControls(300, 12, false, true));
}

}  // namespace
}  // namespace quenmar::sidebar
