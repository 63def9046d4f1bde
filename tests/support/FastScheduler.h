#pragma once
// Real timers on another scheduler with a clock that runs faster: minutes of schedule pass in seconds.
#include "foundation/Scheduler.h"

namespace quenmar::test {

class FastScheduler final : public Scheduler, public Clock {
public:
    FastScheduler(Scheduler& real, double factor) : real_(real), factor_(factor), start_(real.clock().now()) {}
    Date now() const override {
        const std::chrono::duration<double> elapsed = real_.clock().now() - start_;
        return start_ + std::chrono::duration_cast<Date::duration>(elapsed * factor_);
    }
    const Clock& clock() const override { return *this; }
    TaskId post(std::function<void()> task) override { return real_.post(std::move(task)); }
    TaskId postAfter(double seconds, std::function<void()> task) override { return real_.postAfter(seconds / factor_, std::move(task)); }
    void cancel(TaskId id) override { real_.cancel(id); }

private:
    Scheduler& real_;
    double factor_;
    Date start_;
};

}  // namespace quenmar::test
