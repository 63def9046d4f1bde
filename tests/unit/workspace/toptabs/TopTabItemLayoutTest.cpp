#include <gtest/gtest.h>

#include "workspace/toptabs/TopTabItemLayout.h"

namespace quenmar::toptabs {
namespace {

// The expected y values rest on the height of 40: a button 20 high stands at 10, an icon 16 high
// at 12, a badge 18 high at 11.
ItemState item(double width) {
    ItemState s;
    s.width = width;
    s.height = 40;
    return s;
}

TEST(TopTabItemLayout, TitleShowsFrom92PointsAndNeverOnAPinnedTab) {
    struct Case {
        const char* name;
        double width;
        bool pinned;
        std::optional<Rect> title, detail;
        Rect icon;
    };
    // The labels start at 34 and stop 10 short of the right edge, so 92 points leave 92 - 34 - 10
    // = 48 for them. A compact item centres its icon instead: (91 - 16) / 2 = 37.5, and (230 - 16)
    // / 2 = 107 for the pinned tab.
    const Case cases[] = {
        {"91 points is compact", 91, false, std::nullopt, std::nullopt, {37.5, 12, 16, 16}},
        {"92 points shows the labels", 92, false, Rect{34, 18, 48, 17}, Rect{34, 4, 48, 14}, {10, 12, 16, 16}},
        {"wide", 230, false, Rect{34, 18, 186, 17}, Rect{34, 4, 186, 14}, {10, 12, 16, 16}},
        {"pinned is always compact", 230, true, std::nullopt, std::nullopt, {107, 12, 16, 16}},
    };
    for (const auto& c : cases) {
        auto s = item(c.width);
        s.isPinned = c.pinned;
        const auto l = layoutItem(s);
        EXPECT_EQ(l.title, c.title) << c.name;
        EXPECT_EQ(l.detail, c.detail) << c.name;
        EXPECT_EQ(l.icon, c.icon) << c.name;
        EXPECT_TRUE(l.iconShown) << c.name;
    }
}

TEST(TopTabItemLayout, PrivateTabMovesItsDetailPastTheLock) {
    auto s = item(200);
    s.isPrivate = true;
    const auto l = layoutItem(s);
    // The lock ends at 44 and the detail follows after a gap of 4. Its right end stays at 190, so
    // the 14 points it moves come off its width: 156 - 14 = 142.
    EXPECT_EQ(l.detail, (Rect{48, 4, 142, 14}));
    EXPECT_EQ(l.privateIndicator, (Rect{34, 6, 10, 10}));
    EXPECT_FALSE(layoutItem(item(200)).privateIndicator);
}

TEST(TopTabItemLayout, PinnedTabShowsOneCaptureButtonOrFoldsThemIntoTheMenu) {
    struct Case {
        const char* name;
        double width;
        bool microphoneToo;
        bool badge;
        std::optional<Rect> camera, actions;
        std::vector<Accessory> menu;
        bool iconShown;
    };
    // The button ends 8 before the item's right edge, and an icon beside it covers 12 to 28. At 60
    // points the button starts at 32 and leaves a gap of 4; at 59 it starts at 31, the gap would
    // be 3, and the icon goes.
    const Case cases[] = {
        {"camera beside the icon", 60, false, false, Rect{32, 10, 20, 20}, std::nullopt, {}, true},
        {"too narrow for both: the icon yields", 59, false, false, Rect{31, 10, 20, 20}, std::nullopt, {}, false},
        {"two captures go into the menu", 60, true, false, std::nullopt, Rect{32, 10, 20, 20}, {Accessory::camera, Accessory::microphone}, true},
        {"a badge leaves no room", 60, true, true, std::nullopt, std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        auto s = item(c.width);
        s.isPinned = true;
        s.camera = WorkspaceCaptureState::on;
        // A paused capture counts like a running one: together with the camera it makes two, so
        // the actions button replaces both.
        if (c.microphoneToo) s.microphone = WorkspaceCaptureState::paused;
        s.hasBadge = c.badge;
        const auto l = layoutItem(s);
        EXPECT_EQ(l.camera, c.camera) << c.name;
        EXPECT_EQ(l.actions, c.actions) << c.name;
        EXPECT_EQ(l.actionsMenu, c.menu) << c.name;
        EXPECT_EQ(l.iconShown, c.iconShown) << c.name;
        if (c.iconShown && c.camera) {
            EXPECT_DOUBLE_EQ(l.icon.x, 12) << c.name;
        }
    }
}

TEST(TopTabItemLayout, WideTabFoldsWhatDoesNotFitIntoTabActions) {
    auto s = item(130);
    s.hovering = true;
    s.camera = WorkspaceCaptureState::on;
    s.microphone = WorkspaceCaptureState::on;
    s.showsAudio = true;
    s.volumeTextWidth = 25;
    s.showsPictureInPicture = true;
    const auto l = layoutItem(s);
    EXPECT_TRUE(l.closeShown);
    // Buttons fill up from the right, 20 wide and without gaps, after 28 points kept for the close
    // button and its margin. That puts the camera at 130 - 28 - 20 = 82. A fourth button would
    // start at 22, over the icon, which ends at 26.
    EXPECT_EQ(l.camera, (Rect{82, 10, 20, 20}));
    EXPECT_EQ(l.microphone, (Rect{62, 10, 20, 20}));
    EXPECT_EQ(l.actions, (Rect{42, 10, 20, 20}));
    EXPECT_FALSE(l.audio);
    EXPECT_FALSE(l.pictureInPicture);
    EXPECT_EQ(l.actionsMenu, (std::vector<Accessory>{Accessory::audio, Accessory::pictureInPicture}));
    EXPECT_DOUBLE_EQ(l.volumeWidth, 0);  // the percentage goes first
}

TEST(TopTabItemLayout, WideTabShowsItsPercentageWhenEverythingFits) {
    auto s = item(230);
    s.hovering = true;
    s.showsAudio = true;
    s.volumeTextWidth = 25;
    const auto l = layoutItem(s);
    // The percentage widens the audio button to 20 + 25 = 45. It ends at 202, which is 230 less
    // the 28 points at the close button's end.
    EXPECT_EQ(l.audio, (Rect{157, 10, 45, 20}));
    EXPECT_TRUE(l.audioShowsText);
    EXPECT_TRUE(l.actionsMenu.empty());
    EXPECT_FALSE(l.actions);
}

TEST(TopTabItemLayout, PictureInPictureShowsOnlyUnderThePointer) {
    auto s = item(200);
    s.showsPictureInPicture = true;
    EXPECT_FALSE(layoutItem(s).pictureInPicture);
    s.hovering = true;
    EXPECT_EQ(layoutItem(s).pictureInPicture, (Rect{152, 10, 20, 20}));
    // hovering stays true from here on, so this shows that suspendsHover overrides it for both
    // pointer-dependent buttons.
    s.suspendsHover = true;  // during a reorder
    EXPECT_FALSE(layoutItem(s).pictureInPicture);
    EXPECT_FALSE(layoutItem(s).closeShown);
}

TEST(TopTabItemLayout, AdjustingTheVolumeReservesTheWidestPercentageOrDropsIt) {
    struct Case {
        const char* name;
        double width;
        Rect audio;
        bool showsText;
        Rect slider;
        bool iconShown;
    };
    // The button reserves the widest percentage, 20 + 30 = 50, not the current 20, so it keeps its
    // size while the value changes. In the first row the slider runs from 34 to 138, 4 before the
    // button. In the second it takes the icon's place too and runs from 8 to 88.
    const Case cases[] = {
        {"room for the slider", 200, {142, 10, 50, 20}, true, {34, 4, 104, 32}, true},
        {"too little room: no percentage, slider from the left", 120, {92, 10, 20, 20}, false, {8, 4, 80, 32}, false},
    };
    for (const auto& c : cases) {
        auto s = item(c.width);
        s.isAdjustingVolume = true;
        s.hasVolumeControl = true;
        s.showsAudio = true;
        s.volumeTextWidth = 20;
        s.widestVolumeTextWidth = 30;
        const auto l = layoutItem(s);
        EXPECT_EQ(l.audio, c.audio) << c.name;
        EXPECT_EQ(l.audioShowsText, c.showsText) << c.name;
        EXPECT_EQ(l.volumeSlider, c.slider) << c.name;
        EXPECT_FALSE(l.volumeControlHidden) << c.name;
        EXPECT_EQ(l.iconShown, c.iconShown) << c.name;
        EXPECT_FALSE(l.title) << c.name;
    }
}

TEST(TopTabItemLayout, BadgeTakesTheCloseButtonsPlace) {
    auto s = item(200);
    s.hovering = true;
    s.hasBadge = true;
    auto l = layoutItem(s);
    EXPECT_FALSE(l.closeShown);
    // The badge is centred in the 20 points the close button would take, 172 to 192, hence 173.
    // hovering is set so that the close button would show without it.
    EXPECT_EQ(l.badge, (Rect{173, 11, 18, 18}));
    s.isDragPreview = true;  // the floating copy shows no badge
    EXPECT_FALSE(layoutItem(s).badge);

    auto pinned = item(44);
    pinned.isPinned = true;
    pinned.hasBadge = true;
    l = layoutItem(pinned);
    EXPECT_EQ(l.badge, (Rect{13, 11, 18, 18}));
    EXPECT_FALSE(l.iconShown);  // the badge replaces the icon
}

TEST(TopTabItemLayout, NarrowTabOffersItsButtonsInTheMenu) {
    struct Case {
        const char* name;
        bool hovering, camera, badge;
        std::optional<Rect> actions;
        double iconX;
    };
    // With the actions button at 80 - 8 - 20 = 52 the icon moves to 12; without it the icon is
    // centred at (80 - 16) / 2 = 32. The button and the menu are separate results: the menu ends
    // with close even in rows that show no button.
    const Case cases[] = {
        {"hovered", true, false, false, Rect{52, 10, 20, 20}, 12},
        {"not hovered", false, false, false, std::nullopt, 32},
        {"a live camera keeps it", false, true, false, Rect{52, 10, 20, 20}, 12},
        {"a badge hides it", true, true, true, std::nullopt, 32},
    };
    for (const auto& c : cases) {
        auto s = item(80);
        s.hovering = c.hovering;
        if (c.camera) s.camera = WorkspaceCaptureState::on;
        s.hasBadge = c.badge;
        const auto l = layoutItem(s);
        EXPECT_EQ(l.actions, c.actions) << c.name;
        EXPECT_DOUBLE_EQ(l.icon.x, c.iconX) << c.name;
        EXPECT_EQ(l.actionsMenu.back(), Accessory::close) << c.name;
        EXPECT_FALSE(l.closeShown) << c.name;
    }
}

TEST(TopTabItemLayout, LabelsFadeBeforeTheButtonsOrNarrowRightToLeft) {
    auto s = item(200);
    s.hovering = true;
    auto l = layoutItem(s);
    ASSERT_TRUE(l.titleFade.masked);
    // The mask is in fractions of the title's width of 156, which starts at 34. The fade is
    // complete at 34 + 136 = 170, 2 before the close button at 172, and begins 28 earlier.
    EXPECT_DOUBLE_EQ(l.titleFade.end, 136.0 / 156);
    EXPECT_DOUBLE_EQ(l.titleFade.start, 108.0 / 156);
    EXPECT_EQ(l.title->width, 156);

    s.rightToLeft = true;
    l = layoutItem(s);
    EXPECT_FALSE(l.titleFade.masked);
    // Right to left, the labels are shortened instead of masked: 34 + 132 = 166 leaves 6 before
    // the close button.
    EXPECT_DOUBLE_EQ(l.title->width, 132);
    EXPECT_DOUBLE_EQ(l.detail->width, 132);

    s.hovering = false;  // nothing on the right
    l = layoutItem(s);
    EXPECT_DOUBLE_EQ(l.title->width, 156);
    s.rightToLeft = false;
    EXPECT_FALSE(layoutItem(s).titleFade.masked);
}

TEST(TopTabItemLayout, SpinnerAndCountdownBar) {
    auto s = item(200);
    s.isLoading = true;
    s.countdown = 0.5;
    auto l = layoutItem(s);
    EXPECT_FALSE(l.iconShown);
    EXPECT_TRUE(l.spinnerShown);
    // The bar lies under the labels' span of 156 points, and half the countdown gives 78. In the
    // pinned item below the span is 60 - 8 - 8 = 44, and 2.0 counts as 1.
    EXPECT_EQ(l.countdownBar, (Rect{34, 0, 78, 2}));

    auto pinned = item(60);
    pinned.isPinned = true;
    pinned.countdown = 2.0;  // clamped
    EXPECT_EQ(layoutItem(pinned).countdownBar, (Rect{8, 0, 44, 2}));
    pinned.countdown.reset();
    EXPECT_DOUBLE_EQ(layoutItem(pinned).countdownBar.width, 0);
}

TEST(TopTabItemLayout, ActionsButtonStandsInForTheLiveCapture) {
    using A = Accessory;
    const auto on = WorkspaceCaptureState::on, paused = WorkspaceCaptureState::paused, off = WorkspaceCaptureState::off;
    EXPECT_EQ(actionsButtonStandIn({A::camera, A::microphone, A::audio}, on, on), A::camera);
    EXPECT_EQ(actionsButtonStandIn({A::camera, A::microphone, A::audio}, paused, on), A::microphone);
    EXPECT_EQ(actionsButtonStandIn({A::camera, A::microphone}, paused, paused), A::camera);
    EXPECT_EQ(actionsButtonStandIn({A::audio, A::pictureInPicture}, off, off), A::audio);
    EXPECT_EQ(actionsButtonStandIn({A::pictureInPicture, A::close}, off, off), std::nullopt);
    // Empty lines are skipped, so they leave no blank row in the tooltip.
    EXPECT_EQ(actionsButtonTooltip({"Pause camera for A", "", "Volume for A"}), "Tab Actions\nPause camera for A\nVolume for A");
}

TEST(TopTabItemLayout, OnlyCtrlWithADigitGivesABadge) {
    struct Case {
        const char* name;
        std::optional<BrowserShortcut> binding;
        std::optional<int> number;
    };
    // Command must be the one modifier and the key a digit. Ctrl+0 gives the number 0, which is a
    // value and differs from nullopt, so callers must test the optional and not the number.
    const Case cases[] = {
        {"Ctrl+3", BrowserShortcut("3", modifier::command), 3},
        {"Ctrl+0", BrowserShortcut("0", modifier::command), 0},
        {"Shift+Ctrl+3", BrowserShortcut("3", modifier::command | modifier::shift), std::nullopt},
        {"Alt+3", BrowserShortcut("3", modifier::option), std::nullopt},
        {"Ctrl+A", BrowserShortcut("a", modifier::command), std::nullopt},
        {"unbound", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tabShortcutNumber(c.binding), c.number) << c.name;
}

TEST(TopTabItemLayout, ContextMenuAddsCapturesButNotTheAudio) {
    using A = Accessory;
    const std::vector<A> visible = {A::camera, A::microphone, A::audio, A::pictureInPicture};
    // The audio is left out with either flag; true leaves out picture in picture as well. The
    // order of the visible accessories is kept.
    EXPECT_EQ(contextMenuExtras(visible, false), (std::vector<A>{A::camera, A::microphone, A::pictureInPicture}));
    EXPECT_EQ(contextMenuExtras(visible, true), (std::vector<A>{A::camera, A::microphone}));
    EXPECT_TRUE(contextMenuExtras({A::audio}, false).empty());
}

}  // namespace
}  // namespace quenmar::toptabs
