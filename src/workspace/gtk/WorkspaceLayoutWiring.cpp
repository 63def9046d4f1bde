// The arrangement that shows a window's tabs: chosen by the tab-layout setting, told of the user's
// gestures through one actions object, and given one presentation per main-loop turn with the rows that
// changed since the last one.
#include "workspace/gtk/WorkspaceController.h"

#include "app/BrowserSettings.h"
#include "workspace/PresentationBuilder.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {
namespace {

// The web view as the presentation reads it.
class TabPageView final : public PageView {
public:
    explicit TabPageView(WorkspaceTab& tab) : tab_(tab) {}
    // A tab without its view yet has no page: nothing loads, nothing to go back to, no capture.
    std::optional<std::string> url() const override { return tab_.hasWebView() ? tab_.webView().uri() : std::nullopt; }
    bool isLoading() const override { return view() && webkit_web_view_is_loading(view()); }
    bool canGoBack() const override { return view() && webkit_web_view_can_go_back(view()); }
    bool canGoForward() const override { return view() && webkit_web_view_can_go_forward(view()); }
    bool isPersistent() const override { return !tab_.isPrivate(); }
    const void* dataStore() const override { return tab_.session(); }
    WorkspaceCaptureState cameraCapture() const override {
        return view() ? state(webkit_web_view_get_camera_capture_state(view())) : WorkspaceCaptureState::off;
    }
    WorkspaceCaptureState microphoneCapture() const override {
        return view() ? state(webkit_web_view_get_microphone_capture_state(view())) : WorkspaceCaptureState::off;
    }

private:
    WebKitWebView* view() const { return tab_.hasWebView() ? tab_.webView().view() : nullptr; }
    static WorkspaceCaptureState state(WebKitMediaCaptureState s) {
        if (s == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE) return WorkspaceCaptureState::on;
        if (s == WEBKIT_MEDIA_CAPTURE_STATE_MUTED) return WorkspaceCaptureState::paused;
        return WorkspaceCaptureState::off;
    }
    WorkspaceTab& tab_;
};

// The arrangement's gestures, each run only while the window lives.
class LayoutActions final : public WorkspaceViewLayoutActions {
public:
    explicit LayoutActions(WeakRef<WorkspaceController> window) : window_(std::move(window)) {}

    void selectTab(const std::string& id) override {
        if (auto* c = window_.get())
            if (auto* tab = c->tab(id)) c->selectTab(*tab);
    }
    void reselectTab(const std::string& id) override {
        if (auto* c = window_.get()) c->showUnloadedTab(id);
    }
    void closeTab(const std::string& id) override {
        if (auto* c = window_.get()) c->closeTabOrDeletePin(id);
    }
    void newTab() override {
        if (auto* c = window_.get()) c->newBrowserTab(false);
    }
    void reorderTab(const std::string& id, long index) override {
        if (auto* c = window_.get()) c->moveTab(id, index);
    }
    void reorderSidebarTab(const std::string& id, std::size_t row) override {
        if (auto* c = window_.get()) c->moveTab(id, static_cast<long>(sidebarReorderIndex(row, c->tabList().slots())));
    }
    void moveTabToNewWindow(const std::string& id) override {
        if (auto* c = window_.get()) c->moveTabToNewWindow(id);
    }
    void duplicateTab(const std::string& id) override {
        if (auto* c = window_.get()) c->duplicateTab(id);
    }
    // Menus show whether the tabs are shown, whichever way they were shown or hidden.
    void tabsVisibilityChanged(bool visible) override {
        if (auto* c = window_.get()) c->setActionState("toggleTabSidebar", visible);
    }
    void showExtensions() override {
        if (auto* c = window_.get()) c->toggleExtensionsPopover();
    }
    Glib::RefPtr<Gio::MenuModel> menuForTab(const std::string& id) override {
        auto* c = window_.get();
        return c ? c->makeTabContextMenu(id) : nullptr;
    }

private:
    WeakRef<WorkspaceController> window_;
};

}  // namespace

void WorkspaceController::applyTabLayout() {
    const auto kind = chooseTabLayout(isApp_, isPopup_, PinnedTabs::inGeneratedApp(), BrowserSettings::shared().tabLayout());
    if (layout_ && kind == layoutKind_) return;
    auto next = layoutMaker ? layoutMaker(kind) : nullptr;
    if (!next) next = std::make_unique<PlainWorkspaceLayout>();
    if (layout_ && typeid(*next) == typeid(*layout_)) {
        layoutKind_ = kind;  // the same arrangement stands for both settings
        return;
    }
    if (!layoutActions_) layoutActions_ = std::make_unique<LayoutActions>(anchor_.ref());
    std::optional<bool> tabsVisible;
    if (layout_) {
        tabsVisible = layout_->areTabsVisible();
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
    old.reset();
    layout_->setActions(layoutActions_.get());
    if (tabsVisible) layout_->setTabsVisible(*tabsVisible);
    layout_->updateWindowState(isWindowLoaded() && window().is_fullscreen(), false, BrowserSettings::shared().transparentBorder());
    schedulePresentation(PresentationChange::everything());
    layout_->setLoading(selectedTab() && webkit_web_view_is_loading(selectedTab()->webView().view()));
    if (isWindowLoaded()) updateDownloadsState();
}

// MARK: Presentation

void WorkspaceController::refreshPresentation(bool savesSession) {
    // Session: every change of the tabs asks for a save.
    if (savesSession) scheduleSessionSave();
    schedulePresentation(PresentationChange::everything());
}

void WorkspaceController::validateAfterChange() {
    // Menus answer for the tabs as they are now, before the presentation catches up.
    if (selectedTab() && !closing_ && isWindowLoaded()) validatePageActions();
}

void WorkspaceController::refreshTab(const WorkspaceTab& tab, bool savesSession) {
    if (savesSession) scheduleSessionSave();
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
    presentationWork_.disconnect();
    if (!selectedTab() || closing_ || !layout_) return;
    const auto change = std::exchange(pendingPresentation_, PresentationChange{false, false, {}});
    // Menu validation and the switcher follow every presentation.
    validatePageActions();
    if (isTabSwitcherVisible()) layoutTabSwitcher();
    PresentationInput input;
    std::vector<std::unique_ptr<TabPageView>> pages;
    for (const auto& tab : tabs()) {
        pages.push_back(std::make_unique<TabPageView>(*tab));
        TabPresentationInput summary;
        summary.id = tab->id;
        summary.title = tab->title();
        summary.url = tab->url();
        summary.address = tab->address;
        summary.page = pages.back().get();
        summary.favicon = tab->favicon;
        summary.pinnedSiteID = tab->pinnedSiteID;
        summary.isPlayingAudio = tab->isPlayingAudio;
        summary.mutesAudio = tab->mutesAudio;
        summary.volume = tab->volume;
        if (tab->pictureInPictureObserver) {
            summary.isInPictureInPicture = tab->pictureInPictureObserver->isActive();
            summary.canEnterPictureInPicture = tab->pictureInPictureObserver->hasVideo();
        }
        summary.isUnloaded = tab->isUnloaded;
        summary.schedule = {tab->unloadSchedule, tab->unloadsWhenSoundEnds, tab->mediaProgress};
        input.tabs.push_back(std::move(summary));
    }
    input.selectedID = selectedTab()->id;
    input.pins = pins_.sites();
    input.volumeTabID = media_.volumeTabID();
    input.closesTabsAfterUnload = BrowserSettings::shared().closeTabAfterUnload();
    input.pinOpenSchedules = schedules_.pinOpenSchedules();  // on the schedules' clock
    layout_->update(quenmar::makePresentation(input, cachedWorkspaceIcon, schedules_.scheduler().clock().now()), change);
}

}  // namespace quenmar
