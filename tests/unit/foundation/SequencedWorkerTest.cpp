/*
 * Drives SequencedWorker, which runs posted tasks one after another on a thread of its own and
 * hands their replies to a scheduler. Where a test passes a ManualScheduler, finished replies stay
 * queued until runDue, which leaves time to destroy an owner or a worker, or to cancel, between a
 * task and its reply. Gate keeps a task running for as long as a test needs, so that cancelling,
 * destroying and quitting can be seen midway. The last test covers the check macros, both when a
 * failure stops the program and when it is just reported.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Checks.h"
#include "foundation/SequencedWorker.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

// Holds the worker's thread inside a task until the test lets it go.
class Gate {
public:
    void open() {
        {
            // The flag changes under the mutex so that a waiter cannot read it as false, miss the
            // notification and then sleep on.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void waitOpen() {
        std::unique_lock lock(mutex_);
        // The predicate lets a task through that arrives after the gate was opened, and sends it
        // back to sleep on a spurious wake-up.
        opened_.wait(lock, [this] { return open_; });
    }
    // A task that tells it has started, then waits for the gate.
    std::function<void()> holdingTask(std::atomic<bool>& started, std::atomic<bool>& finished) {
        // The task keeps this and references to both flags, so the gate and the flags must outlive
        // its run.
        return [this, &started, &finished] {
            started = true;
            waitOpen();
            finished = true;
        };
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

bool waitFor(const std::function<bool()>& condition) { return test::waitUntil(condition, test::kWaitSeconds, 0.001); }

struct Owner {
    std::vector<int> replies;
    // Declared last, so it is destroyed first: weak references end while replies still exists.
    WeakAnchor<Owner> anchor{this};
};

TEST(SequencedWorker, RunsTasksOffTheMainThreadInTheOrderTheyWerePosted) {
    SequencedWorker worker;
    std::vector<int> order;
    std::atomic<bool> onMainThread = false;
    for (int k = 0; k < 200; ++k) {
        // k is copied because the loop has moved on by the time the task runs; the rest is
        // captured by reference and stays alive until waitUntilIdle returns.
        worker.post([&, k] {
            if (checks::isMainThread()) onMainThread = true;
            // No lock is needed: the tasks run one at a time, and the test reads order after
            // waitUntilIdle.
            order.push_back(k);
        });
    }
    worker.waitUntilIdle();
    ASSERT_EQ(order.size(), 200u);
    for (int k = 0; k < 200; ++k) EXPECT_EQ(order[k], k);
    EXPECT_FALSE(onMainThread);
    EXPECT_TRUE(checks::isMainThread());
}

TEST(SequencedWorker, RepliesArriveOnTheMainLoopInOrder) {
    SequencedWorker worker;
    Owner owner;
    std::vector<bool> repliedOnMainThread;
    for (int k = 0; k < 5; ++k) {
        worker.postWithReply([k] { return k * 10; }, owner.anchor.ref(), [&](Owner& self, int value) {
            self.replies.push_back(value);
            repliedOnMainThread.push_back(checks::isMainThread());
        });
    }
    ASSERT_TRUE(waitFor([&] { return owner.replies.size() == 5; }));
    EXPECT_EQ(owner.replies, (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_EQ(repliedOnMainThread, std::vector<bool>(5, true));
}

TEST(SequencedWorker, ARepliesOwnerThatHasGoneGetsNothing) {
    ManualScheduler loop;
    SequencedWorker worker(loop);
    int delivered = 0;
    auto owner = std::make_unique<Owner>();
    worker.postWithReply([] { return 1; }, owner->anchor.ref(), [&](Owner&, int) { ++delivered; });
    auto shared = std::make_shared<Owner>();
    worker.postWithReply([] { return 2; }, std::weak_ptr<Owner>(shared), [&](Owner&, int) { ++delivered; });
    worker.waitUntilIdle();
    owner.reset();
    shared.reset();
    // Both tasks are done and their replies still queued when the owners go, so the 0 below comes
    // from finding the owners gone at delivery, through a WeakAnchor reference as well as a
    // std::weak_ptr.
    EXPECT_EQ(loop.pendingCount(), 2u);
    loop.runDue();
    EXPECT_EQ(delivered, 0);

    // While the owners live, the replies arrive.
    Owner living;
    auto sharedLiving = std::make_shared<Owner>();
    worker.postWithReply([] { return 3; }, living.anchor.ref(), [&](Owner& self, int value) { self.replies.push_back(value); });
    worker.postWithReply([] { return 4; }, std::weak_ptr<Owner>(sharedLiving), [&](Owner& self, int value) { self.replies.push_back(value); });
    worker.waitUntilIdle();
    loop.runDue();
    EXPECT_EQ(living.replies, std::vector<int>{3});
    EXPECT_EQ(sharedLiving->replies, std::vector<int>{4});
}

TEST(SequencedWorker, CancellingDropsQueuedWorkAndTheRunningTasksReply) {
    ManualScheduler loop;
    SequencedWorker worker(loop);
    Gate gate;
    std::atomic<bool> started = false, finished = false;
    std::atomic<int> laterRuns = 0;
    int replies = 0;
    worker.postWithPlainReply(
        [&] {
            // holdingTask gives a task without a result, while a reply needs one, so the task is
            // called in here and 0 returned after it.
            gate.holdingTask(started, finished)();
            return 0;
        },
        [&](int) { ++replies; });
    for (int k = 0; k < 3; ++k) worker.postWithPlainReply([&] { return ++laterRuns; }, [&](int) { ++replies; });
    // Without this wait the cancel could come before the first task starts and drop it with the
    // others, and finished would stay false.
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    // Meets one running task and three queued ones. The running one still goes on to its end once
    // the gate opens, and loses just its reply.
    worker.cancelPending();
    gate.open();
    worker.waitUntilIdle();
    loop.runDue();
    EXPECT_TRUE(finished);
    EXPECT_EQ(laterRuns, 0);
    EXPECT_EQ(replies, 0);

    // One task's own cancellation drops that task alone.
    Gate second;
    started = finished = false;
    worker.post(second.holdingTask(started, finished));
    auto cancellation = Cancellation::make();
    worker.postWithPlainReply([&] { return ++laterRuns; }, [&](int) { ++replies; }, cancellation);
    worker.postWithPlainReply([&] { return ++laterRuns; }, [&](int) { ++replies; });
    // Both tasks are still queued behind the gate. The cancelled one does not run, so the other
    // raises laterRuns from 0 to 1 and sends the one reply.
    cancellation->cancel();
    second.open();
    worker.waitUntilIdle();
    loop.runDue();
    EXPECT_EQ(laterRuns, 1);
    EXPECT_EQ(replies, 1);
}

// A reply already waiting on the main loop when its worker goes or drops its pending work never runs:
// owners whose replies capture themselves rely on it.
TEST(SequencedWorker, RepliesWaitingOnTheLoopAreDroppedWithTheirWorker) {
    ManualScheduler loop;
    int delivered = 0;
    auto worker = std::make_unique<SequencedWorker>(loop);
    worker->postWithPlainReply([] { return 1; }, [&](int) { ++delivered; });
    worker->postWithPlainReply([] { return 2; }, [&](int) { ++delivered; }, nullptr, AtQuit::finish);
    worker->waitUntilIdle();
    worker.reset();
    // The replies stay in the loop's queue after their worker has gone and are discarded when
    // runDue gets to them, the AtQuit::finish one included.
    EXPECT_EQ(loop.pendingCount(), 2u);
    loop.runDue();
    EXPECT_EQ(delivered, 0);

    SequencedWorker going(loop);
    going.postWithPlainReply([] { return 3; }, [&](int) { ++delivered; });
    going.waitUntilIdle();
    going.cancelPending();
    // Work posted after the cancel still answers.
    going.postWithPlainReply([] { return 4; }, [&](int value) { delivered += value; });
    going.waitUntilIdle();
    // The cancelled reply is still counted here beside the new one. Had it run as well, delivered
    // would be 1 + 4 = 5.
    EXPECT_EQ(loop.pendingCount(), 2u);
    loop.runDue();
    EXPECT_EQ(delivered, 4);
}

TEST(SequencedWorker, ACancelledSleepEndsAtOnce) {
    auto cancellation = Cancellation::make();
    std::thread canceller([cancellation] { cancellation->cancel(); });
    // The cancel may land before the sleep starts or during it, and both must give false. If it
    // were missed, the test would hang for an hour.
    EXPECT_FALSE(cancellation->sleepUntil(std::chrono::steady_clock::now() + std::chrono::hours(1)));
    canceller.join();
    // A deadline that is already reached counts as a sleep completed, not as one cut short.
    EXPECT_TRUE(Cancellation::make()->sleepUntil(std::chrono::steady_clock::now()));
}

TEST(SequencedWorker, GoingAwayWaitsForTheRunningTaskAndQueuedWritesAndDropsTheRest) {
    ManualScheduler loop;
    auto worker = std::make_unique<SequencedWorker>(loop);
    Gate gate;
    std::atomic<bool> started = false, finished = false, dropped = false, written = false;
    worker->post(gate.holdingTask(started, finished));
    auto droppable = Cancellation::make();
    // The cancellation is passed so that the test can see the moment of the drop: isCancelled
    // turns true when the worker gives this task up.
    worker->post([&] { dropped = true; }, AtQuit::drop, droppable);
    worker->post([&] { written = true; }, AtQuit::finish);
    ASSERT_TRUE(waitFor([&] { return started.load(); }));

    // Destroying the worker blocks until its running task ends, so it happens on another thread,
    // and this one stays free to open the gate.
    std::thread owner([&] { worker.reset(); });
    // The drop comes before the wait for the running task.
    ASSERT_TRUE(waitFor([&] { return droppable->isCancelled(); }));
    EXPECT_FALSE(finished);
    gate.open();
    owner.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(written);
    EXPECT_FALSE(dropped);
    // None of the three posts asked for a reply, so nothing was put on the loop.
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(SequencedWorker, QuitJoinsEveryWorkerAfterItsRunningTaskAndQueuedWrites) {
    SequencedWorker first, second;
    Gate gate;
    std::atomic<bool> started = false, finished = false, dropped = false, written = false;
    first.post(gate.holdingTask(started, finished));
    auto droppable = Cancellation::make();
    first.post([&] { dropped = true; }, AtQuit::drop, droppable);
    first.post([&] { written = true; }, AtQuit::finish);
    second.post([] {});
    ASSERT_TRUE(waitFor([&] { return started.load(); }));

    // joinAllAtQuit blocks the test's thread, so a helper opens the gate. It waits for the drop
    // first; with the gate open earlier, the droppable task could run before the quit begins.
    std::thread opener([&] {
        while (!droppable->isCancelled()) std::this_thread::yield();
        gate.open();
    });
    SequencedWorker::joinAllAtQuit();
    opener.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(written);
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(first.isCurrent());

    // After quit a write lands at once on the caller's thread; other work is dropped.
    bool lateWrite = false, lateOther = false;
    second.post([&] { lateWrite = true; }, AtQuit::finish);
    second.post([&] { lateOther = true; });
    EXPECT_TRUE(lateWrite);
    EXPECT_FALSE(lateOther);
    // The quit applies to the whole process, so it must be undone before other tests use a worker.
    SequencedWorker::resetQuitForTesting();

    // Workers made once the quit is undone take tasks again, and so do the ones the quit stopped (the
    // process-wide workers that later tests use).
    SequencedWorker third;
    third.post([&] { lateOther = true; });
    third.waitUntilIdle();
    EXPECT_TRUE(lateOther);
    bool revived = false;
    first.post([&] { revived = true; });
    first.waitUntilIdle();
    EXPECT_TRUE(revived);
}

TEST(Checks, AFailedCheckStopsTestProgramsAndIsReportedOncePerPlaceOtherwise) {
    bool checked = false;
    auto invariantHolds = [&] {
        checked = true;
        return true;
    };
    QM_INVARIANT(invariantHolds());
    EXPECT_TRUE(checked);
    QM_ASSERT_MAIN_THREAD();

    // Starts as true so that the expectation fails if the thread does not store its answer.
    std::atomic<bool> workerIsMain = true;
    std::thread other([&] { workerIsMain = checks::isMainThread(); });
    other.join();
    EXPECT_FALSE(workerIsMain);

    // The test main stops at failed checks whatever the build type.
    ASSERT_TRUE(checks::stopsAtFailure());
    // EXPECT_DEATH matches a regular expression, so the plus is escaped; the find calls below take
    // the same text as it is.
    EXPECT_DEATH(QM_INVARIANT(1 + 1 == 3), "check failed: 1 \\+ 1 == 3");
    EXPECT_DEATH(std::thread([] { QM_ASSERT_MAIN_THREAD(); }).join(), "check failed: main thread");

    // The released program's way: one report per place, and on.
    checks::setStopsAtFailure(false);
    // Forgets the places reported so far, so that the count below does not depend on what ran
    // earlier.
    checks::forgetReportsForTesting();
    testing::internal::CaptureStderr();
    // A loop, because both rounds then fail at the same place in the source and may give one
    // report between them.
    for (int round = 0; round < 2; ++round) QM_INVARIANT(1 + 1 == 3);
    const std::string reports = testing::internal::GetCapturedStderr();
    // Restored before the assertions: ASSERT_NE can leave the test early, and the setting would
    // stay changed for the tests that follow.
    checks::setStopsAtFailure(true);
    const auto first = reports.find("check failed: 1 + 1 == 3");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(reports.find("check failed: 1 + 1 == 3", first + 1), std::string::npos);
}

}  // namespace
}  // namespace quenmar
