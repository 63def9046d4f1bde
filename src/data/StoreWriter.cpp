/*
 * Keeps the process-wide list of store writers and flushes them one after another on the calling
 * thread.
 */
#include "data/StoreWriter.h"

namespace quenmar {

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
        // Flushing a copy keeps the mutex free while flush blocks; stores registered after this
        // point are not waited for.
        stores = flushableStores();
    }
    for (const auto& store : stores) store->flush();
}

}  // namespace quenmar
