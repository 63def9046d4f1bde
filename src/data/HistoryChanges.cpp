#include "data/HistoryChanges.h"

#include <cstdint>
#include <vector>

namespace quenmar {
namespace history_changes {

namespace {

// Items by address, in one flat table: a revisit far down a long history puts tens of thousands of items
// between the list's unchanged ends, and a set of nodes would allocate one for each of them.
class ItemAddresses {
public:
    explicit ItemAddresses(std::size_t count) {
        while ((std::size_t{1} << bits_) < count * 2) ++bits_;
        slots_.assign(std::size_t{1} << bits_, nullptr);
    }
    void insert(const QMItem* item) {
        if (!item) {
            holdsNull_ = true;
            return;
        }
        for (std::size_t i = slot(item);; i = next(i)) {
            if (slots_[i] == item) return;
            if (!slots_[i]) {
                slots_[i] = item;
                return;
            }
        }
    }
    bool contains(const QMItem* item) const {
        if (!item) return holdsNull_;
        for (std::size_t i = slot(item);; i = next(i)) {
            if (slots_[i] == item) return true;
            if (!slots_[i]) return false;
        }
    }

private:
    std::size_t slot(const QMItem* item) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item)) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

    unsigned bits_ = 4;
    std::vector<const QMItem*> slots_;
    bool holdsNull_ = false;
};

}  // namespace

HistoryChange between(const HistoryList& before, const HistoryList& after) {
    // A visit, a new title or a removal touches a few places: the common ends are passed over by identity.
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    const std::size_t beforeEnd = before.size() - tail, afterEnd = after.size() - tail;

    HistoryChange change;
    ItemAddresses inBefore(beforeEnd - head);
    for (std::size_t i = head; i < beforeEnd; ++i) inBefore.insert(before[i].get());
    std::vector<const QMItem*> kept;
    for (std::size_t i = head; i < afterEnd; ++i) {
        if (inBefore.contains(after[i].get())) kept.push_back(after[i].get());
        else change.inserted.emplace_back(i, after[i]);
    }
    // The items kept must stand in the same order before: matched in turn, whatever is passed over goes.
    std::size_t matched = 0;
    for (std::size_t i = head; i < beforeEnd; ++i) {
        if (matched < kept.size() && before[i].get() == kept[matched]) ++matched;
        else change.removed.emplace_back(i, before[i]);
    }
    if (matched != kept.size()) {
        // Kept items in another order: the whole middle is taken out and put in again.
        change = {};
        for (std::size_t i = head; i < beforeEnd; ++i) change.removed.emplace_back(i, before[i]);
        for (std::size_t i = head; i < afterEnd; ++i) change.inserted.emplace_back(i, after[i]);
    }
    return change;
}

void apply(const HistoryChange& change, HistoryList& list) {
    apply(change, list, [](const QMItemRef& item) { return item; });
}

}  // namespace history_changes

void HistoryChangeLog::record(HistoryChange change) {
    std::lock_guard lock(mutex_);
    recording_.push_back(std::move(change));
}

void HistoryChangeLog::seal(const HistorySnapshot& startedFrom, const HistorySnapshot& result) {
    std::lock_guard lock(mutex_);
    auto changes = std::move(recording_);
    recording_.clear();
    if (!result) return;
    // Read from the file: no list handed out before leads here, but later writes lead on from it.
    if (!startedFrom) writes_.clear();
    std::size_t items = 0;
    for (const auto& change : changes) items += change.removed.size() + change.inserted.size();
    const bool known = items <= kKeptItemsPerWrite;
    if (!known) changes.clear();
    writes_.push_back(Write{startedFrom, result, std::move(changes), known});
    if (writes_.size() > kKeptWrites) writes_.erase(writes_.begin());
}

std::optional<HistoryChanges> HistoryChangeLog::since(const HistorySnapshot& list) const {
    if (!list) return std::nullopt;
    // By owner: a list that is gone is never taken for a new one made at its address.
    const auto same = [](const auto& one, const auto& other) { return !one.owner_before(other) && !other.owner_before(one); };
    std::lock_guard lock(mutex_);
    std::size_t first = 0;
    while (first < writes_.size() && !same(writes_[first].from, list)) ++first;
    if (first == writes_.size()) {
        if (!writes_.empty() && same(writes_.back().to, list)) return HistoryChanges{{}, list};
        return std::nullopt;
    }
    HistoryChanges result;
    for (std::size_t i = first; i < writes_.size(); ++i) {
        if ((i > first && !same(writes_[i].from, writes_[i - 1].to)) || !writes_[i].known) return std::nullopt;
        result.changes.insert(result.changes.end(), writes_[i].changes.begin(), writes_[i].changes.end());
    }
    result.list = writes_.back().to.lock();
    if (!result.list) return std::nullopt;
    return result;
}

}  // namespace quenmar
