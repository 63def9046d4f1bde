/*
 * Checks how a tab comes to be unloaded or closed, at once or on a schedule. Plain functions pick
 * the action, change a TabScheduleState and turn menu tags or a time of day into a schedule.
 * ScheduleTicker then acts on those states through hooks: it reads the tabs, calls back when a
 * deadline has passed and asks for refreshes while a countdown moves. The tests edit the states
 * directly, so they call update() afterwards to make the ticker start or stop. ManualScheduler
 * supplies the time, which moves only through advance().
 */
#include "workspace/TabUnloadRules.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

// A close request wins unless the tab is pinned, in which case it is treated as an unload. An
// unload needs a tab that is still loaded and has an address, so the pinned tab without one in the
// last row gives none.
TEST(TabUnloadRules, UnloadOrCloseOrNothing) {
    struct Case {
        bool closes, pinned, unloaded, hasURL;
        UnloadAction expected;
    } cases[] = {
        {false, false, false, true, UnloadAction::unload},
        {true, false, false, true, UnloadAction::close},
        {true, false, true, false, UnloadAction::close},   // closing needs no address
        {true, true, false, true, UnloadAction::unload},   // a pinned tab is never closed
        {false, false, true, true, UnloadAction::none},    // already unloaded
        {false, false, false, false, UnloadAction::none},  // a new empty tab
        {true, true, false, false, UnloadAction::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unloadAction(c.closes, c.pinned, c.unloaded, c.hasURL), c.expected)
            << c.closes << c.pinned << c.unloaded << c.hasURL;
}

// A timed unload and waiting for the sound to end exclude each other: setting one clears the
// other. The atTime request changes nothing, so the wait set just before it must survive.
TEST(TabUnloadRules, RequestsSetAtMostOneSchedule) {
    ManualScheduler clock;
    TabScheduleState state;
    applyUnloadRequest(state, SidebarScheduleRequest::after(60), clock.now());
    ASSERT_TRUE(state.unloadSchedule);
    EXPECT_EQ(state.unloadSchedule->deadline - state.unloadSchedule->start, std::chrono::seconds(60));
    applyUnloadRequest(state, SidebarScheduleRequest::whenSoundEnds(), clock.now());
    EXPECT_FALSE(state.unloadSchedule);
    EXPECT_TRUE(state.unloadsWhenSoundEnds);
    applyUnloadRequest(state, SidebarScheduleRequest::atTime(), clock.now());  // answered by the dialog
    EXPECT_TRUE(state.unloadsWhenSoundEnds);
    applyUnloadRequest(state, SidebarScheduleRequest::after(5), clock.now());
    EXPECT_FALSE(state.unloadsWhenSoundEnds);
    // The schedule cleared here is the one set by after(5) just above, so cancel is tested against
    // a timed unload.
    applyUnloadRequest(state, SidebarScheduleRequest::cancel(), clock.now());
    EXPECT_FALSE(state.unloadSchedule);
    EXPECT_FALSE(state.unloadsWhenSoundEnds);
}

TEST(TabUnloadRules, MenuTagsAndAudioReports) {
    // Tag 0 gives one minute and tag 6 two hours, while 7 is already out of range. The special
    // requests use -2 to -4, and -1 gives no request.
    EXPECT_EQ(scheduleRequestForTag(0), SidebarScheduleRequest::after(60));
    EXPECT_EQ(scheduleRequestForTag(6), SidebarScheduleRequest::after(7200));
    EXPECT_EQ(scheduleRequestForTag(-2), SidebarScheduleRequest::whenSoundEnds());
    EXPECT_EQ(scheduleRequestForTag(-3), SidebarScheduleRequest::atTime());
    EXPECT_EQ(scheduleRequestForTag(-4), SidebarScheduleRequest::cancel());
    EXPECT_FALSE(scheduleRequestForTag(-1));
    EXPECT_FALSE(scheduleRequestForTag(7));
    EXPECT_FALSE(scheduleRequestForTag(-5));

    // Nothing happens while the first two arguments agree. A change from true to false unloads if
    // the third is true, and the other changes here only refresh.
    EXPECT_EQ(audioReaction(true, true, true), AudioReaction::none);
    EXPECT_EQ(audioReaction(false, false, true), AudioReaction::none);
    EXPECT_EQ(audioReaction(true, false, true), AudioReaction::unload);
    EXPECT_EQ(audioReaction(true, false, false), AudioReaction::refresh);
    EXPECT_EQ(audioReaction(false, true, true), AudioReaction::refresh);
}

TEST(TabUnloadRules, TimeOfDayIsTheNextOccurrenceAndAFailureSchedulesNothing) {
    // 10:30:20 UTC.
    const Date now = Date(std::chrono::seconds(1'000'000'000 - 1'000'000'000 % 86400 + 10 * 3600 + 30 * 60 + 20));
    auto tomorrow = timeOfDaySchedule(10, 30, now, "UTC");
    ASSERT_TRUE(tomorrow);
    EXPECT_EQ(tomorrow->start, now);
    // 10:30:00 passed 20 seconds ago, so the deadline is tomorrow's, 86380 seconds away. For 10:31
    // it is still today's, 40 seconds ahead.
    EXPECT_EQ(tomorrow->deadline - now, std::chrono::seconds(86400 - 20));
    auto today = timeOfDaySchedule(10, 31, now, "UTC");
    ASSERT_TRUE(today);
    EXPECT_EQ(today->deadline - now, std::chrono::seconds(40));
    // An hour of 24 is refused rather than carried over to the next midnight, and a negative
    // minute is refused too.
    EXPECT_FALSE(timeOfDaySchedule(24, 0, now, "UTC"));
    EXPECT_FALSE(timeOfDaySchedule(10, -1, now, "UTC"));
}

// A window's tabs as the ticker reads them; an unload clears the schedule as the window does.
struct FakeWindow {
    std::vector<ScheduleTicker::Tab> tabs;
    std::vector<std::string> unloaded, opened;
    int refreshes = 0;
    // The hooks capture this, so the window must stay in place and outlive the ticker. The tests
    // declare it before the ticker, which makes it the later one to be destroyed. The first hook
    // returns a copy of the tabs, so later edits show only when the ticker asks again.
    ScheduleTicker::Hooks hooks() {
        return {[this] { return tabs; },
                [this](const std::string& id) {
                    // Clearing the whole state matters: with the old deadline left in place the
                    // tab would still be overdue at the next tick.
                    unloaded.push_back(id);
                    for (auto& tab : tabs)
                        if (tab.id == id) tab.schedule = {};
                },
                [this](const std::string& id) { opened.push_back(id); }, [this] { ++refreshes; }};
    }
    // The reference points into the vector, so it must not be kept across a change in the number
    // of tabs. An unknown id throws, which makes a mistyped one fail the test.
    TabScheduleState& schedule(const std::string& id) {
        for (auto& tab : tabs)
            if (tab.id == id) return tab.schedule;
        throw std::out_of_range(id);
    }
};

TEST(ScheduleTicker, AnUnloadAfterOneMinuteFiresOnTheFirstTickAtOrAfterItsDeadline) {
    ManualScheduler scheduler;
    FakeWindow window;
    window.tabs = {{"a", {}}, {"b", {}}};
    ScheduleTicker ticker(scheduler, window.hooks());
    applyUnloadRequest(window.schedule("a"), *scheduleRequestForTag(0), scheduler.now());
    // The ticker is not told of the edit above; update() makes it look at the tabs and start
    // ticking.
    ticker.update();
    EXPECT_TRUE(ticker.isTicking());
    scheduler.advance(59.5);
    EXPECT_TRUE(window.unloaded.empty());
    // One tick a second gives 59 refreshes in 59.5 seconds. The next advance ends at 60.5 and so
    // crosses the deadline at 60.
    EXPECT_GE(window.refreshes, 59);  // the countdown moves every second
    scheduler.advance(1);
    EXPECT_EQ(window.unloaded, std::vector<std::string>{"a"});
    // Nothing else is scheduled: the tick stops.
    EXPECT_FALSE(ticker.isTicking());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(120);
    EXPECT_EQ(window.unloaded.size(), 1u);
}

TEST(ScheduleTicker, TheTickRunsOnlyWhileSomethingNeedsIt) {
    ManualScheduler scheduler;
    FakeWindow window;
    window.tabs = {{"a", {}}};
    ScheduleTicker ticker(scheduler, window.hooks());
    ticker.update();
    EXPECT_FALSE(ticker.isTicking());

    // Waiting for the end of sound without a media sample: nothing moves, no tick.
    applyUnloadRequest(window.schedule("a"), SidebarScheduleRequest::whenSoundEnds(), scheduler.now());
    ticker.update();
    EXPECT_FALSE(ticker.isTicking());
    // With a sample the countdown moves, so the tick runs; it never unloads by itself.
    window.schedule("a").mediaProgress = MediaProgress{30, 100, scheduler.now()};
    ticker.update();
    EXPECT_TRUE(ticker.isTicking());
    // This is longer than the 70 seconds between the sample's 30 and 100, so the countdown has run
    // out and still nothing is unloaded.
    scheduler.advance(100);
    EXPECT_TRUE(window.unloaded.empty());

    // Cancelling the last schedule stops the tick.
    window.schedule("a").mediaProgress.reset();
    // The new request also ends the wait for sound. With the sample gone, the timed schedule alone
    // keeps the tick running.
    applyUnloadRequest(window.schedule("a"), SidebarScheduleRequest::after(300), scheduler.now());
    ticker.update();
    EXPECT_TRUE(ticker.isTicking());
    applyUnloadRequest(window.schedule("a"), SidebarScheduleRequest::cancel(), scheduler.now());
    ticker.update();
    EXPECT_FALSE(ticker.isTicking());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ScheduleTicker, PinOpensFireOnceAndAreRemoved) {
    ManualScheduler scheduler;
    FakeWindow window;
    ScheduleTicker ticker(scheduler, window.hooks());
    // These schedules live in the ticker and not in a tab, so the window needs no tabs here. The
    // key is the id that the open hook receives.
    ticker.pinOpenSchedules()["P"] = {scheduler.now(), scheduler.now() + std::chrono::seconds(5)};
    ticker.pinOpenSchedules()["Q"] = {scheduler.now(), scheduler.now() + std::chrono::seconds(10)};
    ticker.update();
    scheduler.advance(5);
    // A deadline that falls exactly on a tick counts as reached. Q has five seconds left, so the
    // tick must go on.
    EXPECT_EQ(window.opened, std::vector<std::string>{"P"});
    EXPECT_TRUE(ticker.isTicking());
    scheduler.advance(5);
    EXPECT_EQ(window.opened, (std::vector<std::string>{"P", "Q"}));
    EXPECT_TRUE(ticker.pinOpenSchedules().empty());
    EXPECT_FALSE(ticker.isTicking());
}

TEST(ScheduleTicker, AFailedTimeOfDayLeavesTheTabAlone) {
    ManualScheduler scheduler;
    FakeWindow window;
    window.tabs = {{"a", {}}};
    ScheduleTicker ticker(scheduler, window.hooks());
    // The dialog's answer cannot be turned into a date: the schedule stays as it was.
    if (auto schedule = timeOfDaySchedule(99, 0, scheduler.now())) window.schedule("a").unloadSchedule = schedule;
    // An hour of 99 gives no schedule, so the assignment above is skipped and the update finds
    // nothing to run.
    ticker.update();
    scheduler.advance(5);
    EXPECT_TRUE(window.unloaded.empty());
    EXPECT_FALSE(window.schedule("a").unloadSchedule);
}

TEST(ScheduleTicker, ADestroyedTickerLeavesNoTick) {
    ManualScheduler scheduler;
    FakeWindow window;
    window.tabs = {{"a", {}}};
    {
        // The inner block destroys the ticker with its unload still pending, while the scheduler
        // and the window live on.
        ScheduleTicker ticker(scheduler, window.hooks());
        applyUnloadRequest(window.schedule("a"), SidebarScheduleRequest::after(3), scheduler.now());
        ticker.update();
        EXPECT_EQ(scheduler.pendingCount(), 1u);
    }
    // The destructor must take its tick off the scheduler, or the advance below would call into a
    // destroyed object.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(10);
    EXPECT_TRUE(window.unloaded.empty());
}

}  // namespace
}  // namespace quenmar
