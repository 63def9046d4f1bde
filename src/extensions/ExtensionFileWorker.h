#pragma once
// The extension manager's file work (copies, removals, package reads and writes) runs here, on a sequenced
// worker in submission order; results come back to the main loop through the scheduler. A cancellation
// reaches work that is queued or running: queued work is skipped, running work may look at the flag,
// and a result that arrives after cancellation is replaced by the cancellation failure.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "extensions/ExtensionFailure.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SequencedWorker.h"

namespace quenmar {

// What a cancelled operation reports; callers that cancelled stay silent on this code.
inline Error cancellationFailure() {
    return extensionFailure(ExtensionFailureCode::cancelled, "Extension installation was cancelled.");
}

class ExtensionFileWorker {
public:
    explicit ExtensionFileWorker(Scheduler& scheduler) : worker_(scheduler) {}
    // Runs the queued jobs to their end (they are file writes); no result is delivered after this.
    ~ExtensionFileWorker() = default;
    ExtensionFileWorker(const ExtensionFileWorker&) = delete;
    ExtensionFileWorker& operator=(const ExtensionFileWorker&) = delete;

    template <typename T>
    void run(CancellationRef cancelled, std::function<Result<T>(const std::atomic<bool>& cancelled)> work,
             std::function<void(Result<T>)> completion) {
        if (!cancelled) cancelled = Cancellation::make();
        worker_.postWithPlainReply(
            [cancelled, work = std::move(work)]() -> std::optional<Result<T>> {
                if (cancelled->isCancelled()) return std::nullopt;
                return work(cancelled->flag());
            },
            [cancelled, completion = std::move(completion)](std::optional<Result<T>> result) {
                if (cancelled->isCancelled() || !result) completion(cancellationFailure());
                else completion(std::move(*result));
            },
            nullptr, AtQuit::finish);
    }

    // Waits until every job queued so far has run (tests and the quit path).
    void waitUntilIdle() { worker_.waitUntilIdle(); }

private:
    SequencedWorker worker_;
};

}  // namespace quenmar
