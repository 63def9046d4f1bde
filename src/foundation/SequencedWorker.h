#pragma once
// The one way to run work off the main thread. A worker runs its tasks on a thread of its own, one after
// another in the order they were posted; a task's reply goes back to the main loop (the scheduler) and
// reaches its owner only while the owner and the worker live and neither the task nor the worker's pending
// work was cancelled. At quit every worker is
// joined: the running task ends, queued writes (AtQuit::finish) still run, and everything else is dropped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "foundation/Checks.h"
#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"

namespace quenmar {

// What becomes of a task still queued when its worker goes or the process quits.
enum class AtQuit { drop, finish };

// Raised from any thread: a queued task is dropped, running work may look at it, and the reply is dropped.
class Cancellation {
public:
    static std::shared_ptr<Cancellation> make() { return std::make_shared<Cancellation>(); }
    void cancel();
    bool isCancelled() const { return flag_.load(); }
    const std::atomic<bool>& flag() const { return flag_; }
    // Waits until then; false when cancelled first.
    bool sleepUntil(std::chrono::steady_clock::time_point when) const;

private:
    std::atomic<bool> flag_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable raised_;
};
using CancellationRef = std::shared_ptr<Cancellation>;

namespace worker_detail {
template <class T>
T* lockOwner(const WeakRef<T>& owner) {
    return owner.get();
}
template <class T>
std::shared_ptr<T> lockOwner(const std::weak_ptr<T>& owner) {
    return owner.lock();
}
}  // namespace worker_detail

class SequencedWorker {
public:
    explicit SequencedWorker(Scheduler& replies = MainLoopScheduler::shared());
    // Drops the queued tasks that may be dropped and every reply not yet delivered, then waits for the
    // running task and the queued writes. Called from one of its own tasks, it cannot wait: the thread
    // ends after the queue and is joined at quit.
    ~SequencedWorker();
    SequencedWorker(const SequencedWorker&) = delete;
    SequencedWorker& operator=(const SequencedWorker&) = delete;

    // Runs the work after every task posted before. After quit, writes run at once on the caller's thread.
    void post(std::function<void()> work, AtQuit atQuit = AtQuit::drop, CancellationRef cancellation = nullptr);

    // Runs the work here, then reply(owner, result) on the main loop while the owner (a WeakRef or a
    // weak_ptr) lives and neither the task nor the worker was cancelled.
    template <class Work, class Owner, class Reply>
    void postWithReply(Work work, Owner owner, Reply reply, CancellationRef cancellation = nullptr, AtQuit atQuit = AtQuit::drop) {
        postWithPlainReply(
            std::move(work),
            [owner = std::move(owner), reply = std::move(reply)](auto result) mutable {
                if (auto target = worker_detail::lockOwner(owner)) reply(*target, std::move(result));
            },
            std::move(cancellation), atQuit);
    }

    // The same for a reply that guards itself (or needs no owner).
    template <class Work, class Reply>
    void postWithPlainReply(Work work, Reply reply, CancellationRef cancellation = nullptr, AtQuit atQuit = AtQuit::drop) {
        if (!cancellation) cancellation = Cancellation::make();
        // Raised when the worker goes or drops its pending work, even after this reply is on the loop.
        auto replies = repliesToken();
        post(
            [scheduler = replies_, replies, cancellation, work = std::move(work), reply = std::move(reply)]() mutable {
                using Value = std::invoke_result_t<Work&>;
                auto delivery = std::make_shared<Value>(work());
                // Checked on the main loop, where cancelling and the worker's end happen.
                scheduler->post([replies, cancellation, delivery, reply = std::move(reply)]() mutable {
                    QM_ASSERT_MAIN_THREAD();
                    if (!cancellation->isCancelled() && !replies->isCancelled()) reply(std::move(*delivery));
                });
            },
            atQuit, cancellation);
    }

    // Drops every task not yet started and every reply not yet delivered; the running task's flag is raised.
    void cancelPending();
    // Blocks until every task posted so far has run (tests and flushes; never from the worker itself).
    void waitUntilIdle();
    // True on this worker's thread.
    bool isCurrent() const;

    // The quit path, after the owners of long-running tasks have stopped them: joins every worker's thread.
    static void joinAllAtQuit();
    static bool hasQuit();
    static void resetQuitForTesting();

    struct State;

private:
    // The token every reply posted from now on checks before it runs.
    CancellationRef repliesToken() const;

    Scheduler* replies_;
    std::shared_ptr<State> state_;
};

// A process-wide worker for short one-off blocking jobs (commands, probes, parsing) with no worker of their own.
SequencedWorker& sharedBackgroundWorker();

// Lets go of a large value on the shared worker: freeing a long history's structures takes the main thread
// tens of milliseconds for nothing it shows.
template <typename Value>
void releaseInBackground(Value value) {
    sharedBackgroundWorker().post([held = std::make_shared<Value>(std::move(value))]() mutable { held.reset(); });
}

}  // namespace quenmar
