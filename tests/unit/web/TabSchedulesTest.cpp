/*
 * Tests the timer arithmetic behind scheduled tabs and pins: remaining time as text, the fraction
 * left, media samples and the next time of day. The current time is passed in as an argument, so
 * no test depends on the clock. Missing or unusable numbers produce an empty result, and elapsed
 * times stop at zero.
 */
#include "web/TabSchedules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenmar {
namespace {

// Offsets are counted from one arbitrary base instant. The explicit cast is needed because chrono
// does not convert fractional seconds to a coarser or integral duration by itself.
Date at(double seconds) { return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(1e9 + seconds))); }

TEST(TabSchedules, RemainingTimeTexts) {
    struct Case {
        double seconds;
        // Seconds are rounded before being split, so 59.5 reads 1:00 and 3599.5 gains an hour
        // field. Hours do not roll over into days: 90000 seconds read 25:00:00.
        const char* text;
    } cases[] = {{125, "2:05"}, {59.5, "1:00"}, {0, "0:00"}, {-3, "0:00"}, {3599.4, "59:59"}, {3599.5, "1:00:00"},
                 {3725, "1:02:05"}, {90000, "25:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(formatRemainingTime(c.seconds), c.text) << c.seconds;
    EXPECT_FALSE(formatRemainingTime(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(formatRemainingTime(std::numeric_limits<double>::infinity()));
}

TEST(TabSchedules, PresetsAreTheMenuDurations) {
    const auto& presets = scheduleDurationPresets();
    EXPECT_EQ(presets[0].title, "1 Minute");
    EXPECT_EQ(presets[0].seconds, 60);
    EXPECT_EQ(presets[6].title, "2 Hours");
    EXPECT_EQ(presets[6].seconds, 7200);
}

TEST(TabSchedules, CountdownFractions) {
    TabScheduleState timed{SidebarSchedule{at(0), at(100)}, false, std::nullopt};
    EXPECT_DOUBLE_EQ(*countdownFraction(timed, at(0)), 1);
    // A quarter of the 100 seconds has passed, which leaves 0.75.
    EXPECT_DOUBLE_EQ(*countdownFraction(timed, at(25)), 0.75);
    EXPECT_DOUBLE_EQ(*countdownFraction(timed, at(500)), 0);

    // Start and end coincide, so dividing by the length would give no number; the expected
    // fraction is 0.
    TabScheduleState zeroDelay{SidebarSchedule{at(5), at(5)}, false, std::nullopt};
    EXPECT_EQ(countdownFraction(zeroDelay, at(5)), 0.0);

    // The unload at the end of the media is set but no sample has arrived, so the timer is
    // reported without any figures.
    TabScheduleState waitingForSample{std::nullopt, true, std::nullopt};
    auto summary = summarizeTabSchedule(waitingForSample, at(0));
    EXPECT_TRUE(summary.hasUnloadTimer);
    EXPECT_FALSE(summary.countdown);
    EXPECT_FALSE(summary.mediaRemaining);

    // Four seconds were left at the sample and ten have passed, so the result is held at 0 and
    // does not become -6.
    TabScheduleState staleSample{std::nullopt, true, MediaProgress{4, 100, at(0)}};
    summary = summarizeTabSchedule(staleSample, at(10));
    EXPECT_EQ(summary.mediaRemaining, 0.0);
    EXPECT_EQ(summary.countdown, 0.0);

    TabScheduleState both{SidebarSchedule{at(0), at(100)}, false, MediaProgress{50, 100, at(0)}};
    summary = summarizeTabSchedule(both, at(50));
    // The timed schedule wins over the media: 50 of 100 seconds are left, while the media has run
    // out and would have given 0.
    EXPECT_EQ(summary.countdown, 0.5);
    EXPECT_EQ(summary.mediaRemaining, 0.0);
    EXPECT_EQ(summary.unloadRemaining, 50.0);
}

TEST(TabSchedules, PinSummariesAndMediaSamples) {
    auto pin = summarizePinSchedule(SidebarSchedule{at(0), at(60)}, at(30));
    EXPECT_EQ(pin.countdown, 0.5);
    EXPECT_EQ(pin.openRemaining, 30.0);
    EXPECT_FALSE(summarizePinSchedule(std::nullopt, at(0)).countdown);

    EXPECT_TRUE(makeMediaProgress(10, 100, at(0)));
    EXPECT_FALSE(makeMediaProgress(std::nan(""), 100, at(0)));
    EXPECT_FALSE(makeMediaProgress(10, std::numeric_limits<double>::infinity(), at(0)));
}

TEST(TabSchedules, NextTimeOfDay) {
    // 2026-03-10 10:30:20 UTC
    const Date now = Date(std::chrono::seconds(1773138620));
    EXPECT_EQ(hourAndMinute(now, "UTC"), (std::pair<int, int>{10, 30}));
    // At 10:30:20 the minute 10:31 is 40 seconds away, but 10:30 has already begun and moves to
    // the next day.
    EXPECT_EQ(nextTimeOfDay(10, 31, now, "UTC"), Date(std::chrono::seconds(1773138660)));
    EXPECT_EQ(nextTimeOfDay(10, 30, now, "UTC"), Date(std::chrono::seconds(1773138600 + 86400)));
    // Berlin is one hour ahead of UTC on this date, so it is 11:30 there and 9:15 falls on the
    // following day. Reading the result back in the same zone checks the conversion both ways.
    EXPECT_EQ(hourAndMinute(*nextTimeOfDay(9, 15, now, "Europe/Berlin"), "Europe/Berlin"), (std::pair<int, int>{9, 15}));
    EXPECT_FALSE(nextTimeOfDay(24, 0, now, "UTC"));
    EXPECT_FALSE(nextTimeOfDay(-1, 0, now, "UTC"));
}

}  // namespace
}  // namespace quenmar
