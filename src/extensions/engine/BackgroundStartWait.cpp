/*
 * Queues callbacks under rising ids; an entry leaves the map at the start, at a general failure or
 * at its own deadline, whichever comes first. It leaves before its callback runs, so only one of
 * the two callbacks ever fires.
 */
#include "extensions/engine/BackgroundStartWait.h"

#include <utility>

namespace quenmar {

void BackgroundStartWait::whenStarted(std::function<void()> send, std::function<void(Error)> fail) {
    if (started_) return send();
    const auto id = nextId_++;
    auto& waiting = waiting_[id];
    waiting.send = std::move(send);
    waiting.fail = std::move(fail);
    waiting.deadline = std::make_unique<ScheduledTask>(scheduler_);
    waiting.deadline->schedule(kDeadlineSeconds, [this, id] {
        auto found = waiting_.find(id);
        if (found == waiting_.end()) return;
        // Moved out first, because erasing the entry destroys the stored callback.
        auto fail = std::move(found->second.fail);
        waiting_.erase(found);
        fail(failure(kTimedOutText));
    });
}

void BackgroundStartWait::started() {
    // Set before the sends, so a message queued from within one runs at once instead of waiting.
    started_ = true;
    // A send may call back into the engine: take the list first.
    auto waiting = std::exchange(waiting_, {});
    for (auto& [id, entry] : waiting) {
        entry.deadline->cancel();
        entry.send();
    }
}

void BackgroundStartWait::failAll(const std::string& text) {
    auto waiting = std::exchange(waiting_, {});
    for (auto& [id, entry] : waiting) {
        entry.deadline->cancel();
        entry.fail(failure(text));
    }
}

}  // namespace quenmar
