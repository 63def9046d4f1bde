/*
 * Checks when and in what order posted work runs. ManualScheduler has a clock that the tests move
 * with advance, so delays take no real time, and ScheduledTask uses it to keep one pending task
 * that a new schedule replaces. The last test turns the real GLib main loop by hand instead.
 */
#include "foundation/Scheduler.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <vector>

namespace quenmar {

TEST(ManualScheduler, RunsTasksInDueOrderAndHonoursCancel) {
    ManualScheduler scheduler;
    const auto start = scheduler.now();
    std::vector<int> order;
    scheduler.postAfter(2.0, [&] { order.push_back(2); });
    scheduler.postAfter(1.0, [&] { order.push_back(1); });
    const auto cancelled = scheduler.postAfter(1.5, [&] { order.push_back(99); });
    scheduler.cancel(cancelled);

    scheduler.advance(0.5);
    EXPECT_TRUE(order.empty());
    // The clock is now at 2.5, past both remaining due times, so a single advance runs the two
    // tasks, earliest first.
    scheduler.advance(2.0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(scheduler.now() - start, std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(2500)));
}

TEST(ManualScheduler, TaskPostedByTaskRunsWhenDue) {
    ManualScheduler scheduler;
    int runs = 0;
    scheduler.postAfter(1, [&] {
        ++runs;
        scheduler.postAfter(1, [&] { ++runs; });
    });
    // The inner task is due at 2 at the earliest, so it has to wait for the next advance, which
    // reaches 2.5.
    scheduler.advance(1.5);
    EXPECT_EQ(runs, 1);
    scheduler.advance(1);
    EXPECT_EQ(runs, 2);
}

TEST(ScheduledTask, RearmingReplacesThePendingTask) {
    ManualScheduler scheduler;
    int saves = 0;
    ScheduledTask save(scheduler);
    save.schedule(1.0, [&] { ++saves; });
    scheduler.advance(0.9);
    save.schedule(1.0, [&] { ++saves; });
    // At 1.8 the first arming, due at 1.0, would have run already; the second is due at 1.9.
    scheduler.advance(0.9);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(save.isPending());
    scheduler.advance(0.2);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(save.isPending());
}

// Idle-priority work (a host's stream of messages) must let ordinary work, drawing among it, go first.
TEST(MainLoopScheduler, IdlePriorityTasksWaitForOrdinaryOnes) {
    std::vector<const char*> order;
    MainLoopScheduler::shared().postAtIdlePriority([&] { order.push_back("idle"); });
    MainLoopScheduler::shared().post([&] { order.push_back("ordinary"); });
    while (order.size() < 2) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(order, (std::vector<const char*>{"ordinary", "idle"}));
}

}  // namespace quenmar
