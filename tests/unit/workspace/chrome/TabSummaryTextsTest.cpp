/*
 * Checks the texts shown for a tab: the unload countdown, the volume, the tooltip and the width of
 * the countdown bar. The functions read a WorkspaceTabSummary, and the tests fill in only the
 * fields that a case needs. Most of the rules concern precedence, where the first fitting
 * condition decides the wording, and leaving out what is unknown or empty. The tooltip brings
 * these together, as it contains the countdown line among its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "workspace/chrome/TabSummaryTexts.h"

namespace quenmar {
namespace {

// Optional fields can hold a value that is still no usable number, so having a value is not enough
// to format it.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfiniteSeconds = std::numeric_limits<double>::infinity();

using Opt = std::optional<std::string>;

// Without an unload timer there is no text, even if a deadline is known. With one, a finite
// deadline comes first, then a finite media time, then the wording without a time. A deadline in
// the past is shown as 0:00, and hours appear from 3600 seconds on: 3599.4 is still 59:59.
TEST(CountdownText, TheFirstConditionThatHoldsPicksTheWording) {
    struct Case {
        const char* name;
        std::function<void(WorkspaceTabSummary&)> set;
        Opt unload;
        Opt close;
    };
    const std::vector<Case> cases = {
        {"no timer, deadline known", [](auto& t) { t.unloadRemaining = 30; }, std::nullopt, std::nullopt},
        {"deadline", [](auto& t) { t.hasUnloadTimer = true; t.unloadRemaining = 75.4; }, "Unloads in 1:15", "Closes in 1:15"},
        {"deadline passed", [](auto& t) { t.hasUnloadTimer = true; t.unloadRemaining = -3; }, "Unloads in 0:00", "Closes in 0:00"},
        {"an hour", [](auto& t) { t.hasUnloadTimer = true; t.unloadRemaining = 3600; }, "Unloads in 1:00:00", "Closes in 1:00:00"},
        {"just under an hour", [](auto& t) { t.hasUnloadTimer = true; t.unloadRemaining = 3599.4; }, "Unloads in 59:59", "Closes in 59:59"},
        {"deadline wins over media", [](auto& t) { t.hasUnloadTimer = true; t.unloadRemaining = 10; t.mediaRemaining = 99; },
         "Unloads in 0:10", "Closes in 0:10"},
        {"media left", [](auto& t) { t.hasUnloadTimer = true; t.mediaRemaining = 42; },
         "Unloads when the video or audio ends (0:42 left)", "Closes when the video or audio ends (0:42 left)"},
        {"nothing known", [](auto& t) { t.hasUnloadTimer = true; }, "Unloads when the video or audio ends",
         "Closes when the video or audio ends"},
        // Times that are no number count as unknown: never formatted.
        {"deadline not a number", [](auto& t) { t.hasUnloadTimer = true; t.unloadRemaining = kNotANumber; t.mediaRemaining = 5; },
         "Unloads when the video or audio ends (0:05 left)", "Closes when the video or audio ends (0:05 left)"},
        {"infinite media", [](auto& t) { t.hasUnloadTimer = true; t.mediaRemaining = kInfiniteSeconds; }, "Unloads when the video or audio ends",
         "Closes when the video or audio ends"},
    };
    for (const auto& c : cases) {
        // A fresh summary for each case, so fields a case doesn't set keep their defaults and
        // count as unknown.
        WorkspaceTabSummary tab;
        c.set(tab);
        // The flag swaps only the verb, "Unloads" or "Closes"; the choice of wording and the time
        // stay the same.
        EXPECT_EQ(countdownText(tab, false), c.unload) << c.name;
        EXPECT_EQ(countdownText(tab, true), c.close) << c.name;
    }
}

// Muting is decided before the volume is looked at: a muted tab shows "0%" while adjusting and
// nothing otherwise, even when its volume is not a number. An unmuted tab needs a finite volume.
TEST(VolumeText, ShownOnlyBetweenSilentAndFullOrWhileAdjusting) {
    struct Case {
        double volume;
        bool muted;
        bool adjusting;
        Opt text;
    };
    // The two half percents fit rounding to the even neighbour: 12.5 becomes 12 and 13.5 becomes
    // 14. Always rounding halves up would fail the first.
    const std::vector<Case> cases = {
        {1.0, false, false, std::nullopt},  {0.35, false, false, "35%"}, {0.5, true, false, std::nullopt},
        {0.5, true, true, "0%"},            {1.0, false, true, "100%"},  {0.0, false, false, std::nullopt},
        {0.125, false, false, "12%"},       {0.135, false, false, "14%"}, {kNotANumber, false, true, std::nullopt},
        {kInfiniteSeconds, false, true, std::nullopt},  {kNotANumber, true, true, "0%"},
    };
    for (const auto& c : cases) {
        WorkspaceTabSummary tab;
        tab.volume = c.volume;
        tab.isMuted = c.muted;
        tab.isAdjustingVolume = c.adjusting;
        EXPECT_EQ(volumeText(tab), c.text) << c.volume << " muted " << c.muted << " adjusting " << c.adjusting;
    }
    EXPECT_EQ(volumeAccessibilityLabel("Radio"), "Volume for Radio");
}

// The order is private mark, countdown, title, then detail, joined by line breaks. A part that is
// missing adds no line, so an empty summary gives an empty text. The close wording needs both the
// request for it and an unpinned tab: the pinned tab says "Unloads" although closing was asked
// for.
TEST(TabToolTip, LinesInOrderWithoutEmptyOnes) {
    WorkspaceTabSummary tab;
    tab.title = "Title";
    tab.detail = "https://a.test/";
    tab.isPrivate = true;
    tab.isPinned = true;
    tab.hasUnloadTimer = true;
    tab.unloadRemaining = 75;
    struct Case {
        const char* name;
        std::function<void(WorkspaceTabSummary&)> set;
        bool closes;
        bool includesTitle;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"private pinned, close asked", [](auto&) {}, true, false, "Private tab\nUnloads in 1:15\nhttps://a.test/"},
        {"unpinned gets the close wording", [](auto& t) { t.isPinned = false; }, true, true,
         "Private tab\nCloses in 1:15\nTitle\nhttps://a.test/"},
        {"plain", [](auto& t) { t.isPrivate = false; t.hasUnloadTimer = false; }, false, true, "Title\nhttps://a.test/"},
        {"nothing at all", [](auto& t) { t = WorkspaceTabSummary{}; }, true, false, ""},
        {"empty title dropped", [](auto& t) { t.isPrivate = false; t.hasUnloadTimer = false; t.title.clear(); }, false, true,
         "https://a.test/"},
    };
    for (const auto& c : cases) {
        // Each case works on a copy, so its changes don't leak into the next one.
        auto t = tab;
        c.set(t);
        EXPECT_EQ(tabToolTip(t, c.closes, c.includesTitle), c.text) << c.name;
    }
}

// The fraction is held within 0...1 before it is multiplied by the room: 0.25 of 200 is 50, and
// 1.4 fills the 200. An absent fraction or one that is not a number gives 0.
TEST(CountdownBar, WidthIsTheClampedShareOfTheRoom) {
    struct Case {
        std::optional<double> fraction;
        double width;
    };
    const std::vector<Case> cases = {{std::nullopt, 0}, {1.4, 200}, {-0.2, 0}, {0.25, 50}, {kNotANumber, 0}, {1.0, 200}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(countdownBarWidth(c.fraction, 200), c.width) << c.fraction.value_or(-99);
    // Room can be negative when the layout is too tight; the bar then has no width rather than a
    // negative one.
    EXPECT_DOUBLE_EQ(countdownBarWidth(0.5, -10), 0);
}

}  // namespace
}  // namespace quenmar
