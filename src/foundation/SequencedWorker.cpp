#include "foundation/SequencedWorker.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

namespace quenmar {

void Cancellation::cancel() {
    {
        std::lock_guard lock(mutex_);
        flag_ = true;
    }
    raised_.notify_all();
}

bool Cancellation::sleepUntil(std::chrono::steady_clock::time_point when) const {
    std::unique_lock lock(mutex_);
    return !raised_.wait_until(lock, when, [this] { return flag_.load(); });
}

// Shared with the thread, which may outlive the worker when the worker went from one of its own tasks.
struct SequencedWorker::State {
    struct Task {
        std::function<void()> work;
        AtQuit atQuit = AtQuit::drop;
        CancellationRef cancellation;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Task> tasks;
    CancellationRef running;
    // Raised for every reply posted before the worker went or dropped its pending work, including replies
    // already waiting on the main loop; replaced by a fresh one when the worker goes on.
    CancellationRef replies = Cancellation::make();
    bool stopping = false;
    std::thread thread;

    // Under the mutex: what may be dropped goes, and no reply is delivered any more.
    void stopTaking(bool cancelReplies) {
        stopping = true;
        std::erase_if(tasks, [&](Task& task) {
            if (cancelReplies || task.atQuit == AtQuit::drop) task.cancellation->cancel();
            return task.atQuit == AtQuit::drop;
        });
        if (cancelReplies && running) running->cancel();
        if (cancelReplies) replies->cancel();
    }

    static void loop(const std::shared_ptr<State>& state) {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
                if (state->tasks.empty()) return;
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
                if (task.cancellation->isCancelled() && task.atQuit == AtQuit::drop) {
                    lock.unlock();
                    state->idle.notify_all();
                    continue;
                }
                state->running = task.cancellation;
            }
            task.work();
            task = {};
            {
                std::lock_guard lock(state->mutex);
                state->running.reset();
            }
            state->idle.notify_all();
        }
    }
};

namespace {

struct Registry {
    std::mutex mutex;
    // Every worker whose thread has started and is not joined yet.
    std::vector<std::shared_ptr<SequencedWorker::State>> started;
    // Joined by the quit; a test that undoes the quit lets them take tasks again.
    std::vector<std::shared_ptr<SequencedWorker::State>> stoppedAtQuit;
    std::atomic<bool> quit{false};
};

Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

void forget(const std::shared_ptr<SequencedWorker::State>& state) {
    auto& known = registry();
    std::lock_guard lock(known.mutex);
    std::erase(known.started, state);
}

}  // namespace

SequencedWorker::SequencedWorker(Scheduler& replies) : replies_(&replies), state_(std::make_shared<State>()) {}

SequencedWorker::~SequencedWorker() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopTaking(true);
    }
    state_->wake.notify_all();
    // Left to the thread itself: it ends after the queue, and the quit path joins it.
    if (isCurrent()) return;
    if (state_->thread.joinable()) {
        state_->thread.join();
        forget(state_);
    }
}

void SequencedWorker::post(std::function<void()> work, AtQuit atQuit, CancellationRef cancellation) {
    if (!cancellation) cancellation = Cancellation::make();
    auto& known = registry();
    if (known.quit) {
        // Nothing runs the worker any more: a write lands now, anything else is dropped.
        if (atQuit == AtQuit::finish) work();
        return;
    }
    bool started = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            // A task posted by a task of a worker that is going.
            if (atQuit == AtQuit::drop) return;
        }
        state_->tasks.push_back(State::Task{std::move(work), atQuit, std::move(cancellation)});
        if (!state_->thread.joinable()) {
            state_->thread = std::thread([state = state_] { State::loop(state); });
            started = true;
        }
    }
    if (started) {
        std::lock_guard lock(known.mutex);
        known.started.push_back(state_);
    }
    state_->wake.notify_one();
}

void SequencedWorker::cancelPending() {
    std::lock_guard lock(state_->mutex);
    for (auto& task : state_->tasks) task.cancellation->cancel();
    state_->tasks.clear();
    if (state_->running) state_->running->cancel();
    state_->replies->cancel();
    state_->replies = Cancellation::make();
}

CancellationRef SequencedWorker::repliesToken() const {
    std::lock_guard lock(state_->mutex);
    return state_->replies;
}

void SequencedWorker::waitUntilIdle() {
    QM_INVARIANT(!isCurrent());
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->tasks.empty() && !state_->running; });
}

bool SequencedWorker::isCurrent() const {
    std::lock_guard lock(state_->mutex);
    return state_->thread.get_id() == std::this_thread::get_id();
}

bool SequencedWorker::hasQuit() { return registry().quit; }

void SequencedWorker::resetQuitForTesting() {
    auto& known = registry();
    std::lock_guard lock(known.mutex);
    // The process-wide workers outlive the test that quit, and later tests post to them.
    for (const auto& state : known.stoppedAtQuit) {
        std::lock_guard stateLock(state->mutex);
        state->stopping = false;
    }
    known.stoppedAtQuit.clear();
    known.quit = false;
}

void SequencedWorker::joinAllAtQuit() {
    QM_ASSERT_MAIN_THREAD();
    auto& known = registry();
    std::vector<std::shared_ptr<State>> started;
    {
        std::lock_guard lock(known.mutex);
        known.quit = true;
        started.swap(known.started);
    }
    for (const auto& state : started) {
        {
            std::lock_guard lock(state->mutex);
            state->stopTaking(false);
        }
        state->wake.notify_all();
    }
    for (const auto& state : started) {
        if (state->thread.joinable() && state->thread.get_id() != std::this_thread::get_id()) state->thread.join();
    }
    std::lock_guard lock(known.mutex);
    known.stoppedAtQuit.insert(known.stoppedAtQuit.end(), started.begin(), started.end());
}

SequencedWorker& sharedBackgroundWorker() {
    static auto* worker = new SequencedWorker();
    return *worker;
}

}  // namespace quenmar
