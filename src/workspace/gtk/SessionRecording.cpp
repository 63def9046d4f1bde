/*
 * Turns a window into a session record and a record back into a window. sessionWindow() collects
 * the facts on the window and its tabs for makeSessionWindow(), while restoreWindow() follows a
 * plan that reuses present tabs, adds those lacking and closes the rest. observeWindow() requests
 * a save when the size or state changes; it does nothing without a host window, so it has to be
 * called once there is one.
 */
#include "workspace/gtk/SessionRecording.h"

#include <webkit/webkit.h>

#include "workspace/WorkspaceSessionRecords.h"
#include "workspace/gtk/SessionSaves.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {

SessionRecording::SessionRecording(WorkspaceWindowContext& window, PinnedTabs& pins, WindowFrameMemory& frame)
    : window_(window), pins_(pins), frame_(frame) {}

void SessionRecording::observeWindow() {
    auto* shown = window_.hostWindow();
    if (!shown) return;
    // Bound through a weak reference, as the host window's signals may outlast this object. A
    // closing window's last changes request no save.
    auto changed = anchor_.ref().bind([](SessionRecording& self) {
        if (!self.window_.isClosing()) SessionSaves::request();
    });
    shown->property_default_width().signal_changed().connect(changed);
    shown->property_default_height().signal_changed().connect(changed);
    // The session keeps whether the window covers the screen.
    shown->property_fullscreened().signal_changed().connect(changed);
    shown->property_maximized().signal_changed().connect(changed);
}

std::optional<BrowserSessionWindow> SessionRecording::sessionWindow() {
    auto* shown = window_.hostWindow();
    if (!shown) return std::nullopt;
    SessionWindowFacts facts;
    facts.isApp = window_.isAppWindow();
    facts.isPopup = window_.isPopupWindow();
    facts.isFullScreen = shown->is_fullscreen();
    facts.isMaximized = shown->is_maximized();
    facts.frame = rectToString(frame_.current(*shown));
    const auto& tabs = window_.tabList().tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        auto& tab = *tabs[i];
        SessionTabFacts tabFacts;
        tabFacts.url = tab.url();
        tabFacts.isPersistent = !tab.isPrivate();
        // WebKit gives null for a page without a title, and a std::string must not be assigned
        // null. The restored title travels separately, so a tab with no web view still has one to
        // offer.
        if (const char* title = tab.hasWebView() ? webkit_web_view_get_title(tab.webView().view()) : nullptr) tabFacts.pageTitle = title;
        tabFacts.restoredTitle = tab.restoredTitle;
        tabFacts.pinnedSiteID = tab.pinnedSiteID;
        tabFacts.isUnloaded = tab.isUnloaded;
        // Counts among all the tabs, the ones that may not be saved included, and stays unset when
        // none is selected.
        if (&tab == window_.selectedTab()) facts.selectedIndex = i;
        facts.tabs.push_back(std::move(tabFacts));
    }
    return makeSessionWindow(facts);
}

std::vector<std::pair<WorkspaceTab*, Url>> SessionRecording::sessionTabs() {
    const auto& tabs = window_.tabList().tabs();
    std::vector<SessionTabFacts> facts;
    // Every tab gets an entry, so an index into facts is also one into tabs.
    for (const auto& tab : tabs) facts.push_back({tab->url(), !tab->isPrivate(), std::nullopt, std::nullopt, std::nullopt, false});
    std::vector<std::pair<WorkspaceTab*, Url>> result;
    // Relies on savableTabIndices() choosing only tabs whose url is set and parses.
    for (auto index : savableTabIndices(facts)) result.emplace_back(tabs[index].get(), *Url::parse(*facts[index].url));
    return result;
}

void SessionRecording::restoreWindow(const BrowserSessionWindow& record, const std::vector<PageStateRef>& interactionStates) {
    if (window_.isAppWindow() || window_.isPopupWindow() || record.tabs.empty()) return;
    // Held until the method returns, so that the steps below do not save a half-restored window.
    const auto restoring = SessionSaves::hold();
    if (auto* shown = window_.hostWindow()) {
        // The frame first: it is the one the window returns to when it leaves the state.
        if (record.frame) frame_.restore(*shown, *record.frame);
        if (record.state == BrowserWindowState::maximized) shown->maximize();
        else if (record.state == BrowserWindowState::fullScreen) shown->fullscreen();
    }

    // targets lists the present tabs in order and then the added ones, and the plan's indices
    // point into it. With two tabs present and three added, index 3 is the second added tab.
    auto& list = window_.tabList();
    std::vector<RestoreTabSlot> slotsBefore;
    std::vector<WorkspaceTab*> targets;
    for (const auto& tab : list.tabs()) {
        slotsBefore.push_back({tab->pinnedSiteID, tab->address.empty()});
        targets.push_back(tab.get());
    }
    const auto plan = planSessionRestore(record, slotsBefore, pins_.sites());
    for (std::size_t i = 0; i < plan.newTabs; ++i) targets.push_back(&window_.addTab(std::nullopt, 0, true));

    for (std::size_t i = 0; i < record.tabs.size(); ++i) {
        const auto& stored = record.tabs[i];
        auto& tab = *targets[plan.recordTabs[i]];
        tab.address = stored.url.str();
        tab.pendingURL = stored.url.str();
        // There may be fewer states than tabs, or none; a tab without one gets only its address.
        tab.pendingInteractionState = i < interactionStates.size() ? interactionStates[i] : nullptr;
        tab.restoredTitle = stored.title;
        // A reused tab may still carry its former site's icon. A private tab takes none from the
        // cache.
        tab.favicon = nullptr;
        if (!tab.isPrivate()) tab.favicon = cachedWorkspaceIcon(stored.url);
        list.setUnloaded(tab, stored.isUnloaded.value_or(false));
    }

    auto& chosen = *targets[plan.selectedTab];
    // A reused tab may be the selected one already; it has just been given another address, so it
    // is shown afresh instead.
    if (&chosen == window_.selectedTab()) window_.showSelectedTab(chosen);
    else window_.selectTab(chosen);
    std::vector<std::string> leftovers;
    // The ids are copied before anything is closed, because closing a tab can leave its pointer in
    // targets dangling.
    for (auto index : plan.closedTabs) leftovers.push_back(targets[index]->id);
    for (const auto& id : leftovers) window_.closeTab(id, true);
    if (list.size() > 1) window_.showTabs();
    window_.refreshPresentation(true);
}

}  // namespace quenmar
