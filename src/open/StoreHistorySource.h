#pragma once
// A history store as a history source: reads through the store's writer off the main thread, and tells
// its observers of each change notice the store posts.
#include "data/HistorySource.h"
#include "data/HistoryStore.h"
#include "foundation/NotificationCenter.h"

namespace quenmar {

class StoreHistorySource final : public HistorySource {
public:
    // The process's shared history.
    static StoreHistorySource& shared();

    // The store and the center it posts on outlive the source.
    StoreHistorySource(const HistoryStore& store, NotificationCenter& center);
    StoreHistorySource(const StoreHistorySource&) = delete;
    StoreHistorySource& operator=(const StoreHistorySource&) = delete;

    void load(std::function<void(HistorySnapshot)> done) override;
    HistorySnapshot cached() const override;
    std::optional<HistoryChanges> changesSince(const HistorySnapshot& list) const override;
    void remove(const std::vector<Url>& urls) override;
    void clear(std::optional<int> days) override;

private:
    const HistoryStore& store_;
    ObserverToken storeObservation_;
};

}  // namespace quenmar
