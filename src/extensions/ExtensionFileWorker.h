#pragma once
// The extension manager's file work (copies, removals, package reads and writes) runs here, on one worker
// thread in submission order; results come back to the main loop through the scheduler. A cancellation
// flag reaches work that is queued or running: queued work is skipped, running work may look at the flag,
// and a result that arrives after cancellation is replaced by the cancellation failure.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "extensions/ExtensionFailure.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"

namespace quenmar {

using CancellationFlag = std::shared_ptr<std::atomic<bool>>;

inline CancellationFlag makeCancellationFlag() { return std::make_shared<std::atomic<bool>>(false); }
inline bool isCancelled(const CancellationFlag& flag) { return flag && flag->load(); }

// What a cancelled operation reports; callers that cancelled stay silent on this code.
inline Error cancellationFailure() {
    return extensionFailure(ExtensionFailureCode::cancelled, "Extension installation was cancelled.");
}

class ExtensionFileWorker {
public:
    explicit ExtensionFileWorker(Scheduler& scheduler);
    // Runs the queued jobs to their end and joins the thread; no result is delivered after this.
    ~ExtensionFileWorker();
    ExtensionFileWorker(const ExtensionFileWorker&) = delete;
    ExtensionFileWorker& operator=(const ExtensionFileWorker&) = delete;

    template <typename T>
    void run(CancellationFlag cancelled, std::function<Result<T>(const std::atomic<bool>& cancelled)> work,
             std::function<void(Result<T>)> completion) {
        if (!cancelled) cancelled = makeCancellationFlag();
        auto result = std::make_shared<std::optional<Result<T>>>();
        enqueue([cancelled, work = std::move(work), result] {
            if (cancelled->load()) return;
            result->emplace(work(*cancelled));
        },
                [cancelled, result, completion = std::move(completion)] {
                    if (cancelled->load() || !result->has_value()) {
                        completion(cancellationFailure());
                    } else {
                        completion(std::move(**result));
                    }
                });
    }

    // Waits until every job queued so far has run (tests and the quit path).
    void waitUntilIdle();

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> deliver;
    };
    void enqueue(std::function<void()> work, std::function<void()> deliver);
    void loop();

    Scheduler& scheduler_;
    WeakAnchor<ExtensionFileWorker> anchor_{this};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quenmar
