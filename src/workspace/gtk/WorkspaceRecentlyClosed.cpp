// Closed tabs and windows of the browser windows: remembering them and bringing them back.
#include "workspace/WorkspaceRules.h"
#include "data/gtk/FaviconServices.h"
#include "foundation/NotificationCenter.h"
#include "workspace/gtk/WorkspaceController.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {
namespace {

// The result holds strong references, so a caller can loop over it even if a window closes and its
// controller leaves the open list meanwhile.
std::vector<std::shared_ptr<WorkspaceController>> openWorkspaceControllers() {
    std::vector<std::shared_ptr<WorkspaceController>> result;
    for (const auto& controller : QMWindowController::openWindowControllers())
        if (auto workspace = std::dynamic_pointer_cast<WorkspaceController>(controller)) result.push_back(workspace);
    return result;
}

// Stands between the list of closed entries, which knows windows only as RecentlyClosedWorkspace,
// and the real controllers. Where a method needs the controller it casts down; a workspace of
// another kind is then passed over, or gives an empty list of stores.
class OpenWorkspaces final : public RecentlyClosedWindows {
public:
    std::vector<std::shared_ptr<RecentlyClosedWorkspace>> openWorkspaces() override {
        std::vector<std::shared_ptr<RecentlyClosedWorkspace>> result;
        for (auto& controller : openWorkspaceControllers()) result.push_back(controller);
        return result;
    }
    // The session pointers serve as identities and are not owned. A tab that has no view yet
    // answers from its kept configuration, so asking does not make one.
    std::vector<const void*> dataStoresOfTabs(const RecentlyClosedWorkspace& workspace) override {
        std::vector<const void*> stores;
        if (const auto* controller = dynamic_cast<const WorkspaceController*>(&workspace))
            for (const auto& tab : controller->tabs()) stores.push_back(tab->session());
        return stores;
    }
    std::shared_ptr<RecentlyClosedWorkspace> frontmostBrowserWindow() override { return WorkspaceController::frontmostBrowserWindow(); }
    std::shared_ptr<RecentlyClosedWorkspace> makeNewBrowserWindow() override { return WorkspaceController::makeNewBrowserWindow(); }
    void reopenClosedTab(RecentlyClosedWorkspace& target, const RecentlyClosedTab& tab, bool inSameWindow) override {
        if (auto* controller = dynamic_cast<WorkspaceController*>(&target)) controller->reopenClosedTab(tab, inSameWindow);
    }
    void restoreWindow(RecentlyClosedWorkspace& target, const RecentlyClosedWindow& window) override {
        if (auto* controller = dynamic_cast<WorkspaceController*>(&target)) controller->restoreWindow(window.record, window.interactionStates);
        // Asked for after the restore has returned: WorkspaceController::restoreWindow holds saves
        // back until it ends.
        WorkspaceController::scheduleSessionSave();
    }
    void bringForward(RecentlyClosedWorkspace& target) override {
        if (auto* controller = dynamic_cast<WorkspaceController*>(&target)) {
            controller->window().unminimize();
            controller->showWindow();
        }
    }
    void beep() override {
        if (auto* display = gdk_display_get_default()) gdk_display_beep(display);
    }
};

// The menu follows the list: its item says what reopening would bring back.
void announceChange() { NotificationCenter::defaultCenter().post(kRecentlyClosedDidChange); }

}  // namespace

// When set, it replaces the whole making of a window: its result is returned as it is, with no
// registering or showing added here.
std::function<std::shared_ptr<WorkspaceController>()> WorkspaceController::browserWindowFactory;

RecentlyClosedWindows& WorkspaceController::recentlyClosedWindows() {
    static OpenWorkspaces windows;
    return windows;
}

// Reads the page's address, title and state from the tab itself, so it has to run before the tab
// is torn down. RecentlyClosed::tabEntry decides whether the tab is worth keeping; without an
// entry nothing is appended and nothing is announced.
void WorkspaceController::recordClosedTab(WorkspaceTab& tab, std::size_t index) {
    ClosingTab closing;
    closing.windowIsApp = isApp_;
    closing.windowIsPopup = isPopup_;
    closing.isPinned = tab.isPinned();
    if (auto url = tab.url()) closing.url = Url::parse(*url);
    closing.title = tab.title();
    closing.interactionState = restorableInteractionState(tab);
    closing.index = static_cast<std::int64_t>(index);
    // Goes along with the index because reopenClosedTab reads the stored place as one among the
    // unpinned tabs.
    closing.leadingPinnedTabs = static_cast<std::int64_t>(tabList_.pinnedRun());
    closing.dataStoreIsPersistent = !tab.isPrivate();
    closing.dataStore = dataStoreToken(tab.session());
    // shared_from_this needs a shared_ptr that already owns the controller, so this cannot run
    // from a constructor.
    closing.workspace = std::static_pointer_cast<RecentlyClosedWorkspace>(std::dynamic_pointer_cast<WorkspaceController>(shared_from_this()));
    if (auto entry = RecentlyClosed::tabEntry(closing)) {
        RecentlyClosed::shared().append(std::move(*entry));
        announceChange();
    }
}

// Makes a fresh tab in this window and hands it the closed tab's address, title and page state as
// pending values, then selects it. The tab gets a new id; nothing of the old tab object is used.
void WorkspaceController::reopenClosedTab(const RecentlyClosedTab& closed, bool inSameWindow) {
    std::optional<GObjectPtr<WebKitNetworkSession>> store;
    if (closed.isPrivate) {
        // The entry holds a private store only weakly. Once its last owner is gone the tab stays
        // closed, rather than coming back in a different store.
        auto token = closed.privateStore.lock();
        if (!token) return;
        // The token goes at the end of this block, so the session gets a reference of its own that
        // lasts until the configuration is made.
        store = GObjectPtr<WebKitNetworkSession>::retain(networkSession(token));
    }
    WorkspaceTab* emptySelected = nullptr;
    // Noted before the new tab is selected, since selectedTab() changes then. Only an unpinned tab
    // without a URL counts as empty.
    if (selectedTab() && !selectedTab()->isPinned() && !selectedTab()->url()) emptySelected = selectedTab();
    if (!isPopup_) layout_->setTabsVisible(true);
    // The closed tab's place was counted among the unpinned tabs.
    const long index = static_cast<long>(sidebarReorderIndex(static_cast<std::size_t>(closed.index), tabList_.slots()));
    auto& tab = makeTab(makeWebViewConfiguration(store), index, !inSameWindow);
    tab.address = closed.url.str();
    // The pending values are in place before selectTab shows the tab, because they tell it what to
    // load.
    tab.pendingURL = closed.url.str();
    tab.pendingInteractionState = closed.interactionState;
    tab.restoredTitle = closed.title;
    if (!tab.isPrivate())
        tab.favicon = cachedWorkspaceIcon(closed.url);
    // addressDidChange ignores the view of an unloaded tab, so a tab about to be shown must not
    // carry that mark.
    tabList_.setUnloaded(tab, false);
    selectTab(tab);
    // The empty tab goes last, when the reopened one is already selected, so the window is not
    // left without a tab in between. The comparison keeps the reopened tab from being closed
    // itself.
    if (emptySelected && emptySelected != &tab) closeTab(emptySelected->id, true);
    announceChange();
}

// Puts the windows in the application's order first and then all open ones again, and takes the
// first ordinary browser window. Duplicates do no harm: with A (an app window), B and C open and
// only A listed by the application, the candidates are A, A, B, C and the answer is B.
std::shared_ptr<WorkspaceController> WorkspaceController::frontmostBrowserWindow() {
    const auto open = openWorkspaceControllers();
    std::vector<std::shared_ptr<WorkspaceController>> candidates;
    if (auto* application = g_application_get_default(); application && GTK_IS_APPLICATION(application)) {
        // GTK keeps this list ordered by most recent focus and owns it, so it is not freed here.
        for (GList* item = gtk_application_get_windows(GTK_APPLICATION(application)); item; item = item->next)
            for (const auto& controller : open)
                if (controller->isWindowLoaded() && controller->window().gobj() == static_cast<GtkApplicationWindow*>(item->data)) candidates.push_back(controller);
    }
    candidates.insert(candidates.end(), open.begin(), open.end());
    for (const auto& candidate : candidates)
        if (!candidate->isApp() && !candidate->isPopup()) return candidate;
    // Reached when every open window is an app window or a popup, or none is open.
    return nullptr;
}

std::shared_ptr<WorkspaceController> WorkspaceController::makeNewBrowserWindow() {
    if (browserWindowFactory) return browserWindowFactory();
    auto controller = create();
    // Registered before it is shown, so code that runs during showWindow already finds it among
    // the open controllers.
    controller->registerAsOpen();
    controller->showWindow();
    return controller;
}

void WorkspaceController::windowWillCloseSession() {
    if (!isApp_ && !isPopup_) {
        std::vector<PageStateRef> states;
        // restoreWindow pairs state i with record tab i, so the states come from the savable tabs
        // alone, in tab order. If the second of three tabs cannot be saved, the list holds the
        // states of the first and the third.
        for (const auto& [tab, url] : sessionTabs()) states.push_back(restorableInteractionState(*tab));
        if (auto entry = RecentlyClosed::windowEntry(sessionWindow(), std::move(states))) RecentlyClosed::shared().append(std::move(*entry));
    }
    // A pending automatic retry must not load into a closed window.
    for (auto& tab : tabs())
        if (tab->hasWebView()) tab->browser().recovery().reset();
    // An app window keeps the frame it closed with.
    saveAppWindowFrame();
    scheduleSessionSave();
    // Comes after the append, so the entry for this window is already in the list; the second
    // argument names the window that is going away.
    RecentlyClosed::shared().discardUnavailable(recentlyClosedWindows(), this);
    announceChange();
}

}  // namespace quenmar
