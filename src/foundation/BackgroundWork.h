#pragma once
// Runs blocking work (commands, file writes) on the shared background worker and hands its result to the
// main loop; callers guard `done` against their own end.
#include <functional>

#include "foundation/SequencedWorker.h"

namespace quenmar {

template <typename T>
void runInBackground(std::function<T()> work, std::function<void(T)> done) {
    sharedBackgroundWorker().postWithPlainReply(std::move(work), std::move(done));
}

}  // namespace quenmar
