/*
 * Turns a window's tabs into a session record, orders the windows for saving, and plans how a
 * record is laid onto a window's tabs. Saving drops some tabs, so indices into the window and
 * indices into the record differ and are translated both ways. The restore plan is only computed
 * here; the caller's slots are left untouched. SessionSaveScheduler delays and suspends the save
 * that it was given.
 */
#include "workspace/WorkspaceSessionRecords.h"

#include <algorithm>

#include "base/BrowserAddress.h"
#include "foundation/Checks.h"

namespace quenmar {

std::vector<std::size_t> savableTabIndices(const std::vector<SessionTabFacts>& tabs) {
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto& tab = tabs[i];
        if (!tab.isPersistent || !tab.url) continue;
        const auto url = Url::parse(*tab.url);
        if (!url || !BrowserSession::isSavable(*url)) continue;
        result.push_back(i);
    }
    return result;
}

std::optional<BrowserSessionWindow> makeSessionWindow(const SessionWindowFacts& window) {
    if (window.isApp || window.isPopup || !window.hasWindow) return std::nullopt;
    BrowserSessionWindow record;
    for (auto index : savableTabIndices(window.tabs)) {
        const auto& tab = window.tabs[index];
        // Translates the selection into the record's numbering: the size before the push is the
        // index this tab will get. With tab 1 private and tab 2 selected, the record selects 1. If
        // the selected tab is not savable, the record keeps its default.
        if (window.selectedIndex == index) record.selectedIndex = static_cast<std::int64_t>(record.tabs.size());
        // A loaded page's own title wins, even when it is empty.
        std::optional<std::string> title = tab.isUnloaded ? tab.restoredTitle : (tab.pageTitle ? tab.pageTitle : tab.restoredTitle);
        // The parse is dereferenced unchecked because savableTabIndices returns only tabs whose
        // address parses.
        record.tabs.push_back({*Url::parse(*tab.url), title, tab.pinnedSiteID, tab.isUnloaded});
    }
    if (record.tabs.empty()) return std::nullopt;
    record.frame = window.frame;
    // Full screen wins when both flags are set.
    if (window.isFullScreen) record.state = BrowserWindowState::fullScreen;
    else if (window.isMaximized) record.state = BrowserWindowState::maximized;
    // A selected persistent tab without an address is not among the saved tabs, so a flag stands
    // for it. It is reached only when some other tab was saved.
    if (window.selectedIndex && *window.selectedIndex < window.tabs.size()) {
        const auto& selected = window.tabs[*window.selectedIndex];
        if (selected.isPersistent && !selected.url) record.selectsEmptyTab = true;
    }
    return record;
}

std::vector<std::size_t> sessionWindowOrder(std::size_t registeredCount, const std::vector<std::size_t>& frontToBack) {
    std::vector<std::size_t> order;
    for (auto index : frontToBack) {
        // Indices past the registered list and repeated ones are dropped, so each window appears
        // once.
        if (index < registeredCount && std::find(order.begin(), order.end(), index) == order.end()) order.push_back(index);
    }
    for (std::size_t index = 0; index < registeredCount; ++index) {
        if (std::find(order.begin(), order.end(), index) == order.end()) order.push_back(index);
    }
    // The list was built front to back with the windows not named at the end. With 4 registered
    // and {2, 0} from the front, 2, 0, 1, 3 becomes 3, 1, 0, 2.
    std::reverse(order.begin(), order.end());
    return order;
}

SessionRestorePlan planSessionRestore(const BrowserSessionWindow& record, const std::vector<RestoreTabSlot>& tabs,
                                      const std::vector<PinnedSite>& pins) {
    SessionRestorePlan plan;
    // The window's tabs as they change during the restore: filled tabs stop being empty.
    std::vector<RestoreTabSlot> slots = tabs;
    // Runs parallel to slots, so newTab must extend both together.
    std::vector<bool> restored(slots.size(), false);
    // When no record tab has pinnedSiteID or isUnloaded set, pins are matched by address instead
    // of by id.
    const bool legacy = std::none_of(record.tabs.begin(), record.tabs.end(),
                                     [](const BrowserSessionTab& tab) { return tab.pinnedSiteID || tab.isUnloaded; });
    auto newTab = [&] {
        slots.push_back({std::nullopt, true});
        restored.push_back(false);
        ++plan.newTabs;
        return slots.size() - 1;
    };
    auto firstEmpty = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (!slots[i].pinnedSiteID && slots[i].hasEmptyAddress) return i;
        return std::nullopt;
    };
    auto pinMatches = [&](const BrowserSessionTab& tab, const std::string& pinID) {
        if (tab.pinnedSiteID) return *tab.pinnedSiteID == pinID;
        if (!legacy) return false;
        const auto pin = std::find_if(pins.begin(), pins.end(), [&](const PinnedSite& p) { return p.id == pinID; });
        return pin != pins.end() && browser_address::normalizedKey(pin->url) == browser_address::normalizedKey(tab.url);
    };

    for (const auto& tab : record.tabs) {
        std::optional<std::size_t> chosen;
        // A record tab first looks for its pin's tab, each of which can be filled once, then for
        // an empty ordinary tab, then for a new one. With slots pin A and empty, records A, x, y
        // fill 0, 1 and 2, and newTabs is 1. A tab whose pin is gone therefore lands in an
        // ordinary tab.
        for (std::size_t i = 0; i < slots.size() && !chosen; ++i) {
            if (slots[i].pinnedSiteID && !restored[i] && pinMatches(tab, *slots[i].pinnedSiteID)) chosen = i;
        }
        if (!chosen) chosen = firstEmpty();
        if (!chosen) chosen = newTab();
        slots[*chosen].hasEmptyAddress = false;
        restored[*chosen] = true;
        plan.recordTabs.push_back(*chosen);
    }

    // Runs after all record tabs are placed, so the empty tab it picks is one that none of them
    // needed.
    if (record.selectsEmptyTab.value_or(false)) {
        auto empty = firstEmpty();
        plan.selectedTab = empty ? *empty : newTab();
        // Keeps the chosen empty tab out of closedTabs below.
        restored[plan.selectedTab] = true;
        plan.selectsEmptyTab = true;
    } else if (!plan.recordTabs.empty()) {
        const auto last = static_cast<std::int64_t>(plan.recordTabs.size()) - 1;
        // The saved index counts record tabs, so it is clamped and then mapped to the window's
        // tab: 7 with three record tabs takes the third. A record with no tabs leaves selectedTab
        // at 0.
        plan.selectedTab = plan.recordTabs[static_cast<std::size_t>(std::clamp<std::int64_t>(record.selectedIndex, 0, last))];
    }

    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].pinnedSiteID && slots[i].hasEmptyAddress && !restored[i]) plan.closedTabs.push_back(i);
    }
    return plan;
}

void SessionSaveScheduler::request() {
    QM_ASSERT_MAIN_THREAD();
    if (suspended_) return;
    // The delayed task goes through saveNow, which tests suspension again, so a save that comes
    // due during a restore is dropped as well.
    task_.schedule(delaySeconds, [this] { saveNow(); });
}

void SessionSaveScheduler::saveNow() {
    QM_ASSERT_MAIN_THREAD();
    if (suspended_) return;
    if (save_) save_();
}

}  // namespace quenmar
