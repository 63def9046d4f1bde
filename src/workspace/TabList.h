#pragma once
// The ordered tabs of one window and the selected one. The list owns where a tab goes (never inside the
// run of pinned-site tabs, pinned tabs in pin order) and which tab is chosen after a close; every
// operation tells the observers what changed as one record, so views and features follow the list
// instead of being called from each path that edits it.
//
// Tab is any type with `const std::string id`, `std::optional<std::string> pinnedSiteID`,
// `bool isUnloaded`, `std::optional<std::string> pendingURL` and `bool isPrivate() const`.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Checks.h"
#include "workspace/PinnedTabRules.h"
#include "workspace/WorkspaceRules.h"

namespace quenmar {

struct TabListChange {
    enum class Kind { inserted, removed, moved, selection, updated };
    Kind kind = Kind::updated;
    std::string id;         // selection: the new selected id, empty when none
    std::size_t index = 0;  // inserted, moved: the new index; removed: the old one
    std::size_t from = 0;   // moved: the old index
    bool operator==(const TabListChange&) const = default;
};

// A record as text, for logs and tests: "+id@2", "-id@0", "id 3>1", "*id" (or "*" for none), "~id".
std::string describe(const TabListChange& change);

using TabListObserver = std::function<void(const TabListChange&)>;

// Ends its observation when destroyed.
class TabListSubscription {
public:
    TabListSubscription() = default;
    TabListSubscription(std::weak_ptr<std::map<std::uint64_t, TabListObserver>> observers, std::uint64_t id)
        : observers_(std::move(observers)), id_(id) {}
    TabListSubscription(TabListSubscription&& other) noexcept { *this = std::move(other); }
    TabListSubscription& operator=(TabListSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            observers_ = std::move(other.observers_);
            id_ = other.id_;
            other.id_ = 0;
        }
        return *this;
    }
    ~TabListSubscription() { reset(); }
    void reset() {
        if (auto observers = observers_.lock()) observers->erase(id_);
        observers_.reset();
    }

private:
    std::weak_ptr<std::map<std::uint64_t, TabListObserver>> observers_;
    std::uint64_t id_ = 0;
};

template <class Tab>
class TabList {
public:
    TabList() = default;
    TabList(const TabList&) = delete;
    TabList& operator=(const TabList&) = delete;

    const std::vector<std::unique_ptr<Tab>>& tabs() const { return tabs_; }
    std::size_t size() const { return tabs_.size(); }
    bool empty() const { return tabs_.empty(); }
    Tab& at(std::size_t index) const { return *tabs_.at(index); }
    Tab* selected() const { return selected_; }

    Tab* find(const std::string& id) const {
        for (const auto& tab : tabs_)
            if (tab->id == id) return tab.get();
        return nullptr;
    }
    // The tab's position; size() when it is not in the list.
    std::size_t indexOf(const Tab& tab) const {
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            if (tabs_[i].get() == &tab) return i;
        return tabs_.size();
    }
    std::vector<TabSlot> slots() const {
        std::vector<TabSlot> result;
        for (const auto& tab : tabs_) result.push_back({tab->pinnedSiteID.has_value(), tab->isUnloaded});
        return result;
    }
    // A tab is live when its page runs (loaded, or shown right now).
    std::vector<PinnedTabSlot> pinSlots() const {
        std::vector<PinnedTabSlot> result;
        for (const auto& tab : tabs_) {
            const bool waiting = tab->isUnloaded || tab->pendingURL.has_value();
            result.push_back({tab->id, tab->pinnedSiteID, !waiting || tab.get() == selected_});
        }
        return result;
    }
    std::size_t pinnedRun() const { return leadingPinnedRun(slots()); }

    // Appends, or places at index, never inside the pinned run.
    Tab& insert(std::unique_ptr<Tab> owned, std::optional<long> index = std::nullopt) {
        auto& tab = *owned;
        const auto at = index ? placementIndex(*index, pinnedRun(), tabs_.size()) : tabs_.size();
        QM_INVARIANT(at <= tabs_.size());
        tabs_.insert(tabs_.begin() + static_cast<long>(at), std::move(owned));
        notify({TabListChange::Kind::inserted, tab.id, at, 0});
        return tab;
    }

    // Takes the tab out; a selected tab leaves no selection behind (the caller chooses the next one).
    std::unique_ptr<Tab> remove(const std::string& id) {
        auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t->id == id; });
        if (it == tabs_.end()) return nullptr;
        const auto index = static_cast<std::size_t>(it - tabs_.begin());
        auto owned = std::move(*it);
        tabs_.erase(it);
        if (selected_ == owned.get()) selected_ = nullptr;
        notify({TabListChange::Kind::removed, id, index, 0});
        return owned;
    }

    // Moves an unpinned tab, never into the pinned run; false when nothing moved.
    bool move(const std::string& id, long index) {
        auto* tab = find(id);
        if (!tab) return false;
        const auto from = indexOf(*tab);
        QM_INVARIANT(from < tabs_.size());
        auto owned = std::move(tabs_[from]);
        tabs_.erase(tabs_.begin() + static_cast<long>(from));
        const auto at = placementIndex(index, pinnedRun(), tabs_.size());
        QM_INVARIANT(at <= tabs_.size());
        tabs_.insert(tabs_.begin() + static_cast<long>(at), std::move(owned));
        if (at == from) return false;
        notify({TabListChange::Kind::moved, id, at, from});
        return true;
    }

    // Pinned-site tabs first in pin order, the others after them in their order: one move per tab that
    // changes place.
    void orderByPins(const std::vector<PinnedSite>& pins) {
        const auto order = orderTabsByPins(pinSlots(), pins);
        for (std::size_t target = 0; target < order.size(); ++target) {
            auto* tab = find(order[target]);
            if (!tab) continue;
            const auto from = indexOf(*tab);
            QM_INVARIANT(from < tabs_.size());
            if (from == target) continue;
            auto owned = std::move(tabs_[from]);
            tabs_.erase(tabs_.begin() + static_cast<long>(from));
            tabs_.insert(tabs_.begin() + static_cast<long>(std::min(target, tabs_.size())), std::move(owned));
            notify({TabListChange::Kind::moved, tab->id, target, from});
        }
    }

    // A tab that stops being pinned goes before the first unpinned tab.
    void demote(const std::string& id) {
        auto* tab = find(id);
        if (!tab) return;
        setPinnedSiteID(*tab, std::nullopt);
        const auto from = indexOf(*tab);
        QM_INVARIANT(from < tabs_.size());
        auto owned = std::move(tabs_[from]);
        tabs_.erase(tabs_.begin() + static_cast<long>(from));
        const auto at = demotedTabIndex(pinSlots());
        QM_INVARIANT(at <= tabs_.size());
        tabs_.insert(tabs_.begin() + static_cast<long>(at), std::move(owned));
        if (at != from) notify({TabListChange::Kind::moved, id, at, from});
    }

    void select(Tab* tab) {
        if (tab == selected_) return;
        // The selection is always one of the list's tabs.
        QM_INVARIANT(!tab || indexOf(*tab) < tabs_.size());
        selected_ = tab;
        notify({TabListChange::Kind::selection, tab ? tab->id : std::string(), tab ? indexOf(*tab) : 0, 0});
    }

    // The tab to select after the selected one at oldIndex was removed; nothing means a new empty tab.
    Tab* selectionAfterClose(std::size_t oldIndex) const {
        auto next = quenmar::selectionAfterClose(slots(), oldIndex);
        return next ? tabs_[*next].get() : nullptr;
    }
    // The tab to select after the selected pinned tab was unloaded in place; nothing means a new empty tab.
    Tab* selectionAfterUnloadingPinned(const Tab& unloaded) const {
        auto next = quenmar::selectionAfterUnloadingPinned(slots(), indexOf(unloaded));
        return next ? tabs_[*next].get() : nullptr;
    }

    void setPinnedSiteID(Tab& tab, std::optional<std::string> pinID) {
        if (tab.pinnedSiteID == pinID) return;
        tab.pinnedSiteID = std::move(pinID);
        updated(tab);
    }
    void setUnloaded(Tab& tab, bool unloaded) {
        if (tab.isUnloaded == unloaded) return;
        tab.isUnloaded = unloaded;
        updated(tab);
    }
    // Something the tab shows changed (title, icon, loading, sound...): its row alone needs redrawing.
    void updated(const Tab& tab) {
        const auto index = indexOf(tab);
        if (index < tabs_.size()) notify({TabListChange::Kind::updated, tab.id, index, 0});
    }

    [[nodiscard]] TabListSubscription observe(TabListObserver observer) {
        const auto id = ++lastObserverID_;
        (*observers_)[id] = std::move(observer);
        return TabListSubscription(observers_, id);
    }

    // The list as text: each id with "p" when pinned, "u" when unloaded, "x" when private, "*" when
    // selected, e.g. "0p 1 2*".
    std::string state() const {
        std::string text;
        for (const auto& tab : tabs_) {
            if (!text.empty()) text += ' ';
            text += tab->id;
            if (tab->pinnedSiteID) text += 'p';
            if (tab->isUnloaded) text += 'u';
            if (tab->isPrivate()) text += 'x';
            if (tab.get() == selected_) text += '*';
        }
        return text;
    }

private:
    void notify(const TabListChange& change) {
        // Observers may end their own or others' observations while they run.
        std::vector<std::uint64_t> ids;
        for (const auto& entry : *observers_) ids.push_back(entry.first);
        for (auto id : ids) {
            auto found = observers_->find(id);
            if (found == observers_->end()) continue;
            auto observer = found->second;
            observer(change);
        }
    }

    std::vector<std::unique_ptr<Tab>> tabs_;
    Tab* selected_ = nullptr;
    std::shared_ptr<std::map<std::uint64_t, TabListObserver>> observers_ = std::make_shared<std::map<std::uint64_t, TabListObserver>>();
    std::uint64_t lastObserverID_ = 0;
};

}  // namespace quenmar
