/*
 * Counts live holds and runs queued work in order once the count reaches zero, stopping if that
 * work takes a new hold.
 */
#include "web/DocumentGate.h"

#include <utility>

namespace quenmar {

DocumentGate& DocumentGate::shared() {
    static DocumentGate gate;
    return gate;
}

std::shared_ptr<void> DocumentGate::hold() {
    ++holds_;
    // The deleter runs even for a null pointer, once the last copy goes. The hold itself tests as
    // false, so don't check it for null.
    return std::shared_ptr<void>(nullptr, [this](void*) { release(); });
}

void DocumentGate::release() {
    if (--holds_ > 0) return;
    // Work that holds the gate again waits for that hold.
    auto waiting = std::exchange(waiting_, {});
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (!isOpen()) {
            // What is left goes ahead of work queued during this run, which keeps the order asked.
            waiting_.insert(waiting_.begin(), std::make_move_iterator(it), std::make_move_iterator(waiting.end()));
            return;
        }
        (*it)();
    }
}

void DocumentGate::whenOpen(std::function<void()> work) {
    if (isOpen()) {
        work();
        return;
    }
    waiting_.push_back(std::move(work));
}

}  // namespace quenmar
