/*
 * Checks how an update that is ready travels from the updater to the shared status: it is queued
 * on the scheduler, stored there when the queue runs, and then announced by a notification. The
 * manual scheduler makes the step between the two visible.
 */
#include "base/AppUpdater.h"

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"

namespace quenmar {
namespace {

TEST(AppUpdaterTest, ReadyUpdateReachesTheStatusOnTheMainLoopOnce) {
    ManualScheduler scheduler;
    AppUpdateStatus status;
    AppUpdater updater(scheduler, status);
    int posts = 0;
    // The notification center is shared by the process, so the observer is bound to this status
    // object.
    auto token = NotificationCenter::defaultCenter().addObserver(
        kQuenmarUpdateStatusDidChange, [&](const Notification& n) { ++posts; EXPECT_EQ(n.object, &status); }, &status);

    EXPECT_TRUE(updater.mayPerformUpdateCheck());
    int installs = 0;
    EXPECT_TRUE(updater.willInstallUpdateOnQuit("2.1", [&] { ++installs; }));
    EXPECT_EQ(posts, 0);  // handed to the main loop
    EXPECT_FALSE(status.readyVersion());
    scheduler.runDue();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(status.readyVersion(), "2.1");
    ASSERT_TRUE(status.installHandler());
    // The handler passed in is stored, not run; the update is installed only when someone calls
    // it.
    status.installHandler()();
    EXPECT_EQ(installs, 1);
}

TEST(AppUpdaterTest, LaunchConfigurationIsKeptButDoesNothing) {
    ManualScheduler scheduler;
    AppUpdateStatus status;
    AppUpdater updater(scheduler, status);
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setAutomaticallyDownloadsUpdates(true);
    updater.setUpdateCheckInterval(3600);
    updater.start();
    updater.checkForUpdatesInBackground();
    updater.checkForUpdates();
    EXPECT_TRUE(updater.isStarted());
    EXPECT_EQ(updater.updateCheckInterval(), 3600);
    // Neither starting nor checking, in the background or on request, leaves work on the
    // scheduler.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_FALSE(status.readyVersion());
}

}  // namespace
}  // namespace quenmar
