#pragma once
// Time and deferred work, behind seams so that tests can run time by hand.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quenmar {

using Date = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override { return std::chrono::system_clock::now(); }
    static SystemClock& shared();
};

using TaskId = std::uint64_t;

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs the task on the scheduler's (main) loop as soon as possible.
    virtual TaskId post(std::function<void()> task) = 0;
    virtual TaskId postAfter(double seconds, std::function<void()> task) = 0;
    // Cancelling a task that already ran or was never posted does nothing.
    virtual void cancel(TaskId id) = 0;
    virtual const Clock& clock() const = 0;
};

// Cancels its task when destroyed or re-armed: the "replace a pending save" pattern.
class ScheduledTask {
public:
    explicit ScheduledTask(Scheduler& scheduler) : scheduler_(&scheduler) {}
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    ~ScheduledTask() { cancel(); }
    void schedule(double seconds, std::function<void()> task);
    void cancel();
    bool isPending() const { return id_ != 0; }

private:
    Scheduler* scheduler_;
    TaskId id_ = 0;
};

// The GLib main loop's scheduler (main context of the process).
class MainLoopScheduler final : public Scheduler {
public:
    TaskId post(std::function<void()> task) override;
    TaskId postAfter(double seconds, std::function<void()> task) override;
    void cancel(TaskId id) override;
    const Clock& clock() const override { return SystemClock::shared(); }
    // After drawing and input: for deliveries that may keep coming, which must not hold back frames.
    TaskId postAtIdlePriority(std::function<void()> task);
    static MainLoopScheduler& shared();
};

// A clock and scheduler that move only when a test advances them.
class ManualScheduler final : public Scheduler, public Clock {
public:
    explicit ManualScheduler(Date start = Date(std::chrono::seconds(1'000'000'000)));
    Date now() const override { return now_; }
    const Clock& clock() const override { return *this; }
    TaskId post(std::function<void()> task) override { return postAfter(0, std::move(task)); }
    TaskId postAfter(double seconds, std::function<void()> task) override;
    void cancel(TaskId id) override;

    // Moves the clock forward, running every task that falls due, in order of due time.
    void advance(double seconds);
    void setNow(Date date) { now_ = date; }
    // Runs the tasks that are due now (including ones posted with no delay).
    void runDue() { advance(0); }
    std::size_t pendingCount() const { return tasks_.size(); }

private:
    struct Task {
        Date due;
        std::function<void()> run;
    };
    Date now_;
    TaskId nextId_ = 1;
    std::map<TaskId, Task> tasks_;
};

}  // namespace quenmar
