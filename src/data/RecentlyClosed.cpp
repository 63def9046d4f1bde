/*
 * Decides what is remembered of a closing tab or window, keeps those entries in one main-thread
 * list and turns the newest back into a tab or window. tabEntry and windowEntry only build
 * entries; append stores them. Reopening and menu validation both purge private tabs with no live
 * data store first, so the menu title matches the entry reopenLast would take.
 */
#include "data/RecentlyClosed.h"

#include <algorithm>
#include <set>

#include "foundation/Checks.h"
#include "foundation/Localization.h"

namespace quenmar {

PageStateRef restorableInteractionState(const TabPageFacts& facts) {
    // A pending URL decides alone: its state is returned even when null, and load errors are not
    // looked at.
    if (facts.hasPendingURL) return facts.pendingInteractionState;
    if (facts.hasLoadError || facts.hasFailedNavigationURL || !facts.webViewURL) return nullptr;
    // webViewURL is set by now, so a missing back-forward URL never matches and yields no state.
    if (facts.webViewURL == facts.currentBackForwardURL) return facts.interactionState;
    return nullptr;
}

RecentlyClosed& RecentlyClosed::shared() {
    static RecentlyClosed list;
    return list;
}

void RecentlyClosed::append(RecentlyClosedEntry entry) {
    QM_ASSERT_MAIN_THREAD();
    entries_.push_back(std::move(entry));
    // With 21 entries, end() - 20 is the second one, so only the oldest goes.
    if (entries_.size() > capacity) entries_.erase(entries_.begin(), entries_.end() - capacity);
}

std::optional<RecentlyClosedEntry> RecentlyClosed::popLast() {
    QM_ASSERT_MAIN_THREAD();
    if (entries_.empty()) return std::nullopt;
    auto entry = std::move(entries_.back());
    entries_.pop_back();
    return entry;
}

std::optional<RecentlyClosedTab> RecentlyClosed::tabEntry(const ClosingTab& tab) {
    if (tab.windowIsApp || tab.windowIsPopup || tab.isPinned || !tab.url || !BrowserSession::isSavable(*tab.url)) return std::nullopt;
    // The index skips the leading pinned tabs: position 5 behind 2 of them is stored as 3.
    RecentlyClosedTab entry{*tab.url, tab.title, tab.interactionState, tab.workspace, tab.index - tab.leadingPinnedTabs};
    if (!tab.dataStoreIsPersistent) {
        entry.isPrivate = true;
        // Held weakly, so that remembering a private tab does not keep its data store alive.
        entry.privateStore = tab.dataStore;
    }
    return entry;
}

std::optional<RecentlyClosedEntry> RecentlyClosed::windowEntry(const std::optional<BrowserSessionWindow>& record,
                                                               std::vector<PageStateRef> interactionStates) {
    if (!record) return std::nullopt;
    // False for a window without tabs, and for one with nothing but unloaded pinned-site tabs; an
    // unset isUnloaded counts as loaded.
    const bool worthKeeping = std::any_of(record->tabs.begin(), record->tabs.end(), [](const BrowserSessionTab& tab) {
        return !tab.pinnedSiteID || !tab.isUnloaded.value_or(false);
    });
    if (!worthKeeping) return std::nullopt;
    // Pads with null states or cuts the surplus, so that element i still belongs to tabs[i].
    interactionStates.resize(record->tabs.size());
    return RecentlyClosedWindow{*record, std::move(interactionStates)};
}

void RecentlyClosed::discardUnavailable(RecentlyClosedWindows& windows, const RecentlyClosedWorkspace* excluding) {
    QM_ASSERT_MAIN_THREAD();
    std::set<const void*> liveStores;
    for (const auto& workspace : windows.openWorkspaces()) {
        if (!workspace || workspace.get() == excluding) continue;
        for (const void* store : windows.dataStoresOfTabs(*workspace)) liveStores.insert(store);
    }
    std::erase_if(entries_, [&](const RecentlyClosedEntry& entry) {
        const auto* tab = std::get_if<RecentlyClosedTab>(&entry);
        if (!tab || !tab->isPrivate) return false;
        const auto store = tab->privateStore.lock();
        // A store that still exists but serves no tab of the workspaces counted above is dropped
        // too.
        return !store || liveStores.count(store.get()) == 0;
    });
}

void RecentlyClosed::reopenLast(RecentlyClosedWindows& windows) {
    QM_ASSERT_MAIN_THREAD();
    discardUnavailable(windows);
    auto entry = popLast();
    if (!entry) {
        windows.beep();
        return;
    }
    std::shared_ptr<RecentlyClosedWorkspace> target;
    if (const auto* tab = std::get_if<RecentlyClosedTab>(&*entry)) {
        const auto open = windows.openWorkspaces();
        const auto original = tab->workspace.lock();
        // The controller can outlive its place among the open windows, so a successful lock alone
        // does not prove that the window is open.
        const bool sameWindow = original && std::find(open.begin(), open.end(), original) != open.end();
        target = sameWindow ? original : windows.frontmostBrowserWindow();
        if (!target) target = windows.makeNewBrowserWindow();
        if (!target) return;
        windows.reopenClosedTab(*target, *tab, sameWindow);
    } else {
        target = windows.makeNewBrowserWindow();
        if (!target) return;
        windows.restoreWindow(*target, std::get<RecentlyClosedWindow>(*entry));
    }
    windows.bringForward(*target);
}

RecentlyClosed::MenuItemState RecentlyClosed::validateReopenItem(RecentlyClosedWindows& windows) {
    discardUnavailable(windows);
    const bool newestIsWindow = !entries_.empty() && std::holds_alternative<RecentlyClosedWindow>(entries_.back());
    return {newestIsWindow ? QM_TR("Reopen Last Closed Window", "Workspace interface") : QM_TR("Reopen Last Closed Tab", "Workspace interface"),
            !entries_.empty()};
}

}  // namespace quenmar
