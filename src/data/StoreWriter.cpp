#include "data/StoreWriter.h"

namespace quenmar {

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == thread_.get_id()) thread_.detach();
    else thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        if (!thread_.joinable()) thread_ = std::thread([state = state_] { loop(state); });
    }
    state_->wake.notify_one();
}

void SerialWorker::waitUntilIdle() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->jobs.empty() && !state_->busy; });
}

void SerialWorker::loop(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            // Queued writes still reach the disk when the owner goes.
            if (state->jobs.empty()) return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
            state->busy = true;
        }
        job();
        job = nullptr;
        {
            std::lock_guard lock(state->mutex);
            state->busy = false;
        }
        state->idle.notify_all();
    }
}

namespace {
std::mutex& flushableMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<std::shared_ptr<FlushableStore>>& flushableStores() {
    static auto* stores = new std::vector<std::shared_ptr<FlushableStore>>;
    return *stores;
}
}  // namespace

void registerFlushableStore(std::shared_ptr<FlushableStore> store) {
    std::lock_guard lock(flushableMutex());
    flushableStores().push_back(std::move(store));
}

void waitForStoreWrites() {
    std::vector<std::shared_ptr<FlushableStore>> stores;
    {
        std::lock_guard lock(flushableMutex());
        stores = flushableStores();
    }
    for (const auto& store : stores) store->flush();
}

}  // namespace quenmar
