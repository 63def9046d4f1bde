// The arrangement that shows a window's tabs: chosen by the tab-layout setting, told of the user's
// gestures through one actions object, and given one presentation per main-loop turn with the rows that
// changed since the last one.
#include "workspace/gtk/WorkspaceController.h"

#include "base/BrowserSettings.h"
#include "base/gtk/PopoverAnchorOnScreen.h"
#include "foundation/MainLoopStallLog.h"
#include "workspace/gtk/WorkspaceLayoutActions.h"
#include "workspace/gtk/WorkspacePageState.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "workspace/gtk/WorkspaceTabPresentation.h"
#include "workspace/toptabs/gtk/WorkspaceTopTabsLayout.h"

namespace quenmar {

bool WorkspaceController::isBrowserWindow() const { return !isApp_ && !isPopup_ && !PinnedTabs::inGeneratedApp(); }

std::unique_ptr<WorkspaceViewLayout> WorkspaceController::makeStandardLayout(BrowserTabLayout kind) const {
    // App and page-opened windows float their own window buttons over the page; only browser windows
    // take the chrome of the sidebar or of the top tabs.
    if (isBrowserWindow() && kind == BrowserTabLayout::sidebar) return std::make_unique<SidebarWorkspaceLayout>();
    if (isBrowserWindow() && kind == BrowserTabLayout::top) return std::make_unique<WorkspaceTopTabsLayout>();
    return std::make_unique<PlainWorkspaceLayout>();
}

void WorkspaceController::applyTabLayout() {
    const auto kind = chooseTabLayout(isApp_, isPopup_, PinnedTabs::inGeneratedApp(), BrowserSettings::shared().tabLayout());
    // A window that becomes an app keeps its setting's kind but loses the browser's arrangement.
    if (layout_ && kind == layoutKind_ && isBrowserWindow() == layoutForBrowserWindow_) return;
    auto next = layoutMaker ? layoutMaker(kind) : nullptr;
    if (!next) next = makeStandardLayout(kind);
    layoutForBrowserWindow_ = isBrowserWindow();
    if (layout_) {
        auto& current = *layout_;
        auto& made = *next;
        if (typeid(made) == typeid(current)) {
            layoutKind_ = kind;  // the same arrangement stands for both settings
            return;
        }
    }
    if (!layoutActions_) layoutActions_ = makeWorkspaceLayoutActions(anchor_.ref());
    std::optional<bool> tabsVisible;
    // The page and the chrome move: a menu open over them would be laid out again wherever they land.
    if (isWindowLoaded()) closePopoversWithin(GTK_WIDGET(window().gobj()));
    if (layout_) {
        tabsVisible = layout_->areTabsVisible();
        // The sidebar's width outlives an arrangement without one, for the way back.
        if (const auto width = layout_->sidebarWidth()) sidebarWidth_ = *width;
        layout_->setShowsTabShortcutHints(false);
        layout_->setActions(nullptr);
        layout_->detachPage();
    }
    // The old arrangement goes once the new one has taken the host.
    auto old = std::move(layout_);
    layout_ = std::move(next);
    layoutKind_ = kind;
    layout_->attach(workspaceContent_);
    hostView_.setContent(layout_->view());
    // With tabs shown nothing floats over the page's corner; with them hidden the arrangement's own button
    // opens the menu.
    windowChrome_.setMenuButtonShown(!layout_->hasOwnMenuButton());
    old.reset();
    layout_->setActions(layoutActions_.get());
    if (auto* sidebar = dynamic_cast<SidebarWorkspaceLayout*>(layout_.get())) {
        sidebar->onSidebarHidden = [weak = anchor_.ref()] {
            if (auto* c = weak.get(); c && c->extensionsPopover_) c->extensionsPopover_->close();
        };
    }
    if (tabsVisible) layout_->setTabsVisible(*tabsVisible);
    if (sidebarWidth_) layout_->setSidebarWidth(*sidebarWidth_);
    layout_->updateWindowState(isWindowLoaded() && window().is_fullscreen(), false, BrowserSettings::shared().transparentBorder());
    schedulePresentation(PresentationChange::everything());
    layout_->setLoading(selectedTab() && selectedTab()->hasWebView() && webkit_web_view_is_loading(selectedTab()->webView().view()));
    if (isWindowLoaded()) {
        downloads_.updateState();
        windowMenu_.updateTabsToggleTitle();
    }
}

// MARK: Presentation

void WorkspaceController::refreshPresentation(bool savesSession) {
    // Session: every change of the tabs asks for a save.
    if (savesSession) SessionSaves::request();
    schedulePresentation(PresentationChange::everything());
}

void WorkspaceController::validateAfterChange() {
    // Menus answer for the tabs as they are now, before the presentation catches up.
    if (selectedTab() && !closing_ && isWindowLoaded()) pageActions_.validate();
}

void WorkspaceController::refreshTab(const WorkspaceTab& tab, bool savesSession) {
    if (savesSession) SessionSaves::request();
    tabList_.updated(tab);
}

void WorkspaceController::tabListDidChange(const TabListChange& change) {
    PresentationChange shown;
    shown.rowsChanged = false;
    switch (change.kind) {
    case TabListChange::Kind::inserted:
    case TabListChange::Kind::removed:
    case TabListChange::Kind::moved: shown.rowsChanged = true; break;
    case TabListChange::Kind::selection: shown.selectionChanged = true; break;
    case TabListChange::Kind::updated: shown.updatedIDs.insert(change.id); break;
    }
    schedulePresentation(shown);
}

void WorkspaceController::schedulePresentation(const PresentationChange& change) {
    validateAfterChange();
    pendingPresentation_.merge(change);
    if (presentationWork_.connected()) return;
    // Before the next frame is drawn, so that the change shows in it.
    presentationWork_ = Glib::signal_idle().connect(
        [weak = anchor_.ref()] {
            if (auto* c = weak.get()) c->makePresentation();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

void WorkspaceController::makePresentation() {
    const MainLoopSection section("tab-list");
    presentationWork_.disconnect();
    if (!selectedTab() || closing_ || !layout_) return;
    const auto change = std::exchange(pendingPresentation_, PresentationChange{false, false, {}});
    // Menu validation and the switcher follow every presentation.
    pageActions_.validate();
    auto tabInputs = tabPresentationInputs(tabs());
    PresentationInput input;
    input.tabs = std::move(tabInputs.tabs);
    input.selectedID = selectedTab()->id;
    input.pins = pins_.sites();
    input.volumeTabID = media_.volumeTabID();
    input.closesTabsAfterUnload = BrowserSettings::shared().closeTabAfterUnload();
    input.pinOpenSchedules = schedules_.pinOpenSchedules();  // on the schedules' clock
    layout_->update(quenmar::makePresentation(input, cachedWorkspaceIcon, schedules_.scheduler().clock().now()), change);
    if (switcher_.isVisible()) switcher_.relayout();
}

}  // namespace quenmar
