#pragma once
// The history as the windows reach it: the sidebar's History section, quick open and the History window
// read it, follow its changes and delete from it through one source, and hear of its changes as its
// observers.
#include <functional>
#include <optional>
#include <vector>

#include "data/HistoryChanges.h"
#include "data/ObserverList.h"
#include "foundation/Url.h"

namespace quenmar {

// Told on the main loop after changes to the history landed; changes that landed together come as one.
class HistoryObserver {
public:
    virtual void historyDidChange() = 0;

protected:
    ~HistoryObserver() = default;
};

class HistorySource {
public:
    virtual ~HistorySource() = default;
    // The list, answered on the main loop, at once or later; a history that cannot be read answers empty.
    virtual void load(std::function<void(HistorySnapshot)> done) = 0;
    // The latest list, without touching the disk; nothing before the first read.
    virtual HistorySnapshot cached() const = 0;
    // The changes from a list this source gave to its latest; nothing when unknown (read it whole).
    virtual std::optional<HistoryChanges> changesSince(const HistorySnapshot& list) const = 0;
    virtual void remove(const std::vector<Url>& urls) = 0;
    // The entries older than the days; all of them without.
    virtual void clear(std::optional<int> days) = 0;

    // An observer stays registered until it is removed, which it must be before it goes.
    void addObserver(HistoryObserver& observer) { observers_.add(observer); }
    void removeObserver(HistoryObserver& observer) { observers_.remove(observer); }

protected:
    // Tells every observer once; one removed meanwhile is not told.
    void notifyObservers() {
        observers_.forEach([](HistoryObserver& observer) { observer.historyDidChange(); });
    }

private:
    ObserverList<HistoryObserver> observers_;
};

}  // namespace quenmar
