#include "extensions/ExtensionFileWorker.h"

namespace quenmar {

ExtensionFileWorker::ExtensionFileWorker(Scheduler& scheduler) : scheduler_(scheduler), thread_([this] { loop(); }) {}

ExtensionFileWorker::~ExtensionFileWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    anchor_.cut();
}

void ExtensionFileWorker::enqueue(std::function<void()> work, std::function<void()> deliver) {
    {
        std::lock_guard lock(mutex_);
        // A result that comes back after the worker has gone is dropped.
        jobs_.push_back(Job{std::move(work), anchor_.ref().bind([deliver = std::move(deliver)](ExtensionFileWorker&) { deliver(); })});
    }
    wake_.notify_one();
}

void ExtensionFileWorker::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void ExtensionFileWorker::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Queued writes still reach the disk when the owner goes; only their answers are dropped.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        job.work();
        // The scheduler's post is safe from any thread; the delivery checks on the main loop that the
        // worker still lives.
        scheduler_.post(std::move(job.deliver));
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

}  // namespace quenmar
