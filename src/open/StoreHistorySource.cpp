/*
 * Forwards history reads and edits to the store. Neither remove nor clear calls the observers
 * here; they hear of a change when the store's notice arrives at the center.
 */
#include "open/StoreHistorySource.h"

#include <utility>

#include "open/HistoryList.h"

namespace quenmar {

StoreHistorySource& StoreHistorySource::shared() {
    // Never deleted, so the reference stays valid until the process ends.
    static auto* source = new StoreHistorySource(SystemService::sharedHistoryStore(), NotificationCenter::defaultCenter());
    return *source;
}

StoreHistorySource::StoreHistorySource(const HistoryStore& store, NotificationCenter& center) : store_(store) {
    storeObservation_ = center.addObserver(kSystemServiceHistoryDidChange, [this](const Notification&) { notifyObservers(); });
}

void StoreHistorySource::load(std::function<void(HistorySnapshot)> done) {
    // A history that cannot be read lists nothing; the file is left as it is.
    store_.loadInBackground(
        [done = std::move(done)](const Result<HistorySnapshot>& read) { done(SystemService::historyOrEmpty(read)); });
}

HistorySnapshot StoreHistorySource::cached() const { return store_.cached(); }

std::optional<HistoryChanges> StoreHistorySource::changesSince(const HistorySnapshot& list) const { return store_.changesSince(list); }

void StoreHistorySource::remove(const std::vector<Url>& urls) { store_.remove(urls); }

void StoreHistorySource::clear(std::optional<int> days) {
    // No value goes on to the store as it is, while 0 or a negative number of days changes
    // nothing.
    if (days && *days < 1) return;
    // Read before the update and captured by value, so the cut-off is the moment of the call,
    // whenever the edit runs.
    const Date now = SystemClock::shared().now();
    store_.update([days, now](HistoryList& list) { return history_list::clearHistory(list, days, now); });
}

}  // namespace quenmar
