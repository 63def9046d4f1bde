#pragma once
// Messages that reach an extension before its background has started wait for it, as in Chromium, each
// until a deadline; after it they fail with a text that says why, instead of finding no receiver.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "foundation/Scheduler.h"

namespace quenmar {

class BackgroundStartWait {
public:
    static constexpr double kDeadlineSeconds = 30;
    static constexpr const char* kTimedOutText = "Could not establish connection. The extension's background did not start in time.";

    explicit BackgroundStartWait(Scheduler& scheduler) : scheduler_(scheduler) {}
    BackgroundStartWait(const BackgroundStartWait&) = delete;
    BackgroundStartWait& operator=(const BackgroundStartWait&) = delete;

    bool hasStarted() const { return started_; }
    // Runs `send` once the background has started (at once when it has), or `fail` at the deadline.
    void whenStarted(std::function<void()> send, std::function<void(Error)> fail);
    // Sends what waits, in order of arrival.
    void started();
    // The extension went away: what waits fails with the text.
    void failAll(const std::string& text);
    std::size_t waitingCount() const { return waiting_.size(); }

private:
    struct Waiting {
        std::function<void()> send;
        std::function<void(Error)> fail;
        std::unique_ptr<ScheduledTask> deadline;
    };
    Scheduler& scheduler_;
    bool started_ = false;
    std::map<std::uint64_t, Waiting> waiting_;
    std::uint64_t nextId_ = 1;
};

}  // namespace quenmar
