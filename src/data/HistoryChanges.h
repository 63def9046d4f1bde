#pragma once
// What one operation did to the history list, so that a window holding the list before it can follow
// without taking in the whole list again. Items are compared by identity: the store replaces an item it
// changes (a revisit, a new title) instead of changing it in place.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "data/QMItem.h"

namespace quenmar {

using HistoryList = std::vector<QMItemRef>;
using HistorySnapshot = std::shared_ptr<const HistoryList>;

struct HistoryChange {
    // Items of the list before that are gone, with their places there, in ascending order.
    std::vector<std::pair<std::size_t, QMItemRef>> removed;
    // Items new in the list after, with their places there, in ascending order.
    std::vector<std::pair<std::size_t, QMItemRef>> inserted;
};

// The changes that lead from a list a window holds to `list`, oldest first.
struct HistoryChanges {
    std::vector<HistoryChange> changes;
    HistorySnapshot list;
};

namespace history_changes {
// The change from one list to the other: removing its items from `before` and inserting its items
// at their places gives `after`.
HistoryChange between(const HistoryList& before, const HistoryList& after);
// The same on entries made one per item, in the list's order; make(item) makes an inserted item's entry.
template <typename Entry, typename Make>
void apply(const HistoryChange& change, std::vector<Entry>& entries, Make make);
void apply(const HistoryChange& change, HistoryList& list);
}  // namespace history_changes

// The changes of the last few writes, for windows to catch up with: the history writer records every
// operation's change and seals those of one write with the lists before and after it. Any thread.
class HistoryChangeLog {
public:
    // The writer, during a write.
    void record(HistoryChange change);
    // The writer, once the write landed (result) or failed (nothing); startedFrom: the list handed out
    // before, which the write started from, else nothing.
    void seal(const HistorySnapshot& startedFrom, const HistorySnapshot& result);
    // The changes from the given list, handed out by the store, to the latest; nothing when they are no
    // longer known (the list was read again, or too many writes ago).
    std::optional<HistoryChanges> since(const HistorySnapshot& list) const;

private:
    struct Write {
        std::weak_ptr<const HistoryList> from;
        std::weak_ptr<const HistoryList> to;
        std::vector<HistoryChange> changes;
        // Too many items changed to keep them (a cleared history is let go of): listeners read the list.
        bool known = true;
    };
    static constexpr std::size_t kKeptWrites = 16;
    static constexpr std::size_t kKeptItemsPerWrite = 1000;
    mutable std::mutex mutex_;
    std::vector<HistoryChange> recording_;
    std::vector<Write> writes_;
};

template <typename Entry, typename Make>
void history_changes::apply(const HistoryChange& change, std::vector<Entry>& entries, Make make) {
    if (change.removed.empty() && change.inserted.empty()) return;
    // By place, in one pass, however many: an item may be listed twice.
    std::vector<Entry> merged;
    merged.reserve(entries.size() + change.inserted.size());
    auto removed = change.removed.begin();
    auto inserted = change.inserted.begin();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        while (inserted != change.inserted.end() && inserted->first == merged.size()) merged.push_back(make((inserted++)->second));
        if (removed != change.removed.end() && removed->first == i) {
            ++removed;
            continue;
        }
        merged.push_back(std::move(entries[i]));
    }
    while (inserted != change.inserted.end()) merged.push_back(make((inserted++)->second));
    entries = std::move(merged);
}

}  // namespace quenmar
