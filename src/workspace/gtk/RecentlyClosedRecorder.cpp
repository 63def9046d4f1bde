/*
 * Fills the shared recently closed list from one window and puts a closed tab back into it.
 * Recording gathers facts about the tab or window and leaves it to RecentlyClosed whether they
 * make an entry. Reopening adds a tab, gives it the stored address, title and page state, and then
 * selects it.
 */
#include "workspace/gtk/RecentlyClosedRecorder.h"

#include "foundation/NotificationCenter.h"
#include "workspace/WorkspaceRules.h"
#include "workspace/gtk/OpenWorkspaces.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {
namespace {

// The menu follows the list: its item says what reopening would bring back.
void announceChange() { NotificationCenter::defaultCenter().post(kRecentlyClosedDidChange); }

}  // namespace

RecentlyClosedRecorder::RecentlyClosedRecorder(WorkspaceWindowContext& window, SessionRecording& session,
                                               std::function<std::shared_ptr<RecentlyClosedWorkspace>()> workspace)
    : window_(window), session_(session), workspace_(std::move(workspace)) {}

// The tab must still have its page and session, as its title, page state and data store are read
// here.
void RecentlyClosedRecorder::recordClosedTab(WorkspaceTab& tab, std::size_t index) {
    ClosingTab closing;
    closing.windowIsApp = window_.isAppWindow();
    closing.windowIsPopup = window_.isPopupWindow();
    closing.isPinned = tab.isPinned();
    if (auto url = tab.url()) closing.url = Url::parse(*url);
    closing.title = tab.title();
    closing.interactionState = restorableInteractionState(tab);
    closing.index = static_cast<std::int64_t>(index);
    closing.leadingPinnedTabs = static_cast<std::int64_t>(window_.tabList().pinnedRun());
    closing.dataStoreIsPersistent = !tab.isPrivate();
    closing.dataStore = dataStoreToken(tab.session());
    closing.workspace = workspace_();
    // With no entry made, the list is unchanged and nothing is announced.
    if (auto entry = RecentlyClosed::tabEntry(closing)) {
        RecentlyClosed::shared().append(std::move(*entry));
        announceChange();
    }
}

void RecentlyClosedRecorder::reopenClosedTab(const RecentlyClosedTab& closed, bool inSameWindow) {
    std::optional<GObjectPtr<WebKitNetworkSession>> store;
    if (closed.isPrivate) {
        // The entry holds its private store weakly. Once that is gone the tab cannot come back,
        // and the return comes before the window is touched.
        auto token = closed.privateStore.lock();
        if (!token) return;
        store = GObjectPtr<WebKitNetworkSession>::retain(networkSession(token));
    }
    auto* selected = window_.selectedTab();
    // Noted before the new tab is selected, since the selection changes below. Only an unpinned
    // tab with no address counts as empty.
    WorkspaceTab* emptySelected = selected && !selected->isPinned() && !selected->url() ? selected : nullptr;
    window_.showTabs();
    // The closed tab's place was counted among the unpinned tabs.
    const long index = static_cast<long>(sidebarReorderIndex(static_cast<std::size_t>(closed.index), window_.tabList().slots()));
    auto& tab = window_.addTab(makeWebViewConfiguration(store), index, !inSameWindow);
    tab.address = closed.url.str();
    tab.pendingURL = closed.url.str();
    tab.pendingInteractionState = closed.interactionState;
    tab.restoredTitle = closed.title;
    if (!tab.isPrivate()) tab.favicon = cachedWorkspaceIcon(closed.url);
    // The tab is filled in completely before selectTab() shows it.
    window_.tabList().setUnloaded(tab, false);
    window_.selectTab(tab);
    // Closed last, when the window already has the reopened tab to show.
    if (emptySelected && emptySelected != &tab) window_.closeTab(emptySelected->id, true);
    announceChange();
}

void RecentlyClosedRecorder::privateTabClosed() { RecentlyClosed::shared().discardUnavailable(workspace_windows::recentlyClosedWindows()); }

void RecentlyClosedRecorder::windowWillClose() {
    // App and popup windows leave no entry of their own, but the clean-up below runs for them too.
    if (!window_.isAppWindow() && !window_.isPopupWindow()) {
        std::vector<PageStateRef> states;
        // The order matters: SessionRecording::restoreWindow() pairs states and recorded tabs by
        // index.
        for (const auto& [tab, url] : session_.sessionTabs()) states.push_back(restorableInteractionState(*tab));
        if (auto entry = RecentlyClosed::windowEntry(session_.sessionWindow(), std::move(states))) RecentlyClosed::shared().append(std::move(*entry));
    }
    // Comes after the append, so the window's own entry is looked at as well.
    RecentlyClosed::shared().discardUnavailable(workspace_windows::recentlyClosedWindows(), workspace_().get());
    announceChange();
}

}  // namespace quenmar
