#pragma once
// The controller of a browser window: its tabs, the selected one on screen in the page area, the tab
// list beside it, and every reaction to the tabs' page events. The rules it follows live in the core
// (workspace/WorkspaceRules.h, PageEventRules.h, PresentationBuilder.h); this side applies them to the
// widgets and web views.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gtk/QMWindowController.h"
#include "data/BrowserSession.h"
#include "data/PinnedSites.h"
#include "data/RecentlyClosed.h"
#include "foundation/JsonConventions.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WeakReference.h"
#include "app/BrowserSettings.h"
#include "web/gtk/WorkspaceTab.h"
#include "web/gtk/BrowserErrorView.h"
#include "workspace/PinnedTabRules.h"
#include "workspace/TabList.h"
#include "workspace/TabUnloadRules.h"
#include "workspace/WorkspaceRules.h"
#include "workspace/chrome/gtk/WorkspaceContentView.h"
#include "workspace/chrome/gtk/WorkspaceHostView.h"
#include "workspace/gtk/AppWindowMode.h"
#include "workspace/gtk/BackgroundTabLoads.h"
#include "workspace/gtk/PlainWorkspaceLayout.h"
#include "workspace/gtk/WorkspaceViewLayout.h"
#include "workspace/gtk/WorkspaceMenu.h"
#include "workspace/gtk/PinnedTabs.h"
#include "extensions/list/gtk/ExtensionsPopover.h"
#include "workspace/gtk/TabScheduler.h"
#include "workspace/gtk/TabMediaControls.h"
#include "workspace/gtk/PasskeyOffers.h"
#include "workspace/gtk/OpenWorkspaces.h"
#include "workspace/gtk/RecentlyClosedRecorder.h"
#include "workspace/gtk/SessionRecording.h"
#include "workspace/gtk/SessionSaves.h"
#include "workspace/gtk/WindowFrameMemory.h"
#include "workspace/gtk/PageActions.h"
#include "workspace/gtk/PageLoadErrors.h"
#include "workspace/gtk/PageWindowRequests.h"
#include "open/gtk/QuickOpenPanel.h"
#include "workspace/gtk/TabMenus.h"
#include "workspace/gtk/TabSwitcher.h"
#include "workspace/gtk/WindowDownloads.h"
#include "workspace/gtk/WindowMenu.h"
#include "workspace/gtk/WindowSavedLinks.h"
#include "workspace/gtk/WindowSizeMenu.h"
#include "workspace/gtk/WorkspacePageArea.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class WorkspaceController : public QMWindowController, public RecentlyClosedWorkspace, private WorkspaceWindowContext {
public:
    // initial: the configuration of the first tab (a page's new window); the standard one otherwise.
    static std::shared_ptr<WorkspaceController> create(bool isPopup = false,
                                                       std::optional<WebViewConfiguration> initial = std::nullopt);
    WorkspaceController(bool isPopup, std::optional<WebViewConfiguration> initial);
    ~WorkspaceController() override;

    // The loaded window (made on first use).
    Gtk::ApplicationWindow& window() { return *static_cast<Gtk::ApplicationWindow*>(QMWindowController::window()); }
    // The selected tab's page web view.
    WebKitWebView* webView() const;
    bool isPopup() const { return isPopup_; }
    bool isApp() const { return isApp_; }

    const std::vector<std::unique_ptr<WorkspaceTab>>& tabs() const { return tabList_.tabs(); }
    WorkspaceTab* selectedTab() const { return tabList_.selected(); }
    WorkspaceTab* tab(const std::string& id) const { return tabList_.find(id); }
    // The ordered tabs and the selection, with their change records.
    TabList<WorkspaceTab>& tabList() override { return tabList_; }
    // The arrangement on screen.
    WorkspaceViewLayout& layout() override { return *layout_; }
    // Makes the arrangement for a tab-layout value (tests give their own); the plain tab list otherwise.
    std::function<std::unique_ptr<WorkspaceViewLayout>(BrowserTabLayout)> layoutMaker;
    // Chooses the arrangement from the setting and puts it in the window with the whole chrome state.
    void applyTabLayout();
    // The arrangement the window shows for a tab-layout value when no maker is given.
    std::unique_ptr<WorkspaceViewLayout> makeStandardLayout(BrowserTabLayout kind) const;
    bool isBrowserWindow() const;

    // Page actions.
    PageActions& pageActions() { return pageActions_; }
    void reloadSelectedTab() { pageActions_.reloadSelectedTab(); }
    void reloadTab(const std::string& id) { pageActions_.reloadTab(id); }
    void clearWebsiteDataAndReload(WorkspaceTab& tab, bool cachesOnly) { pageActions_.clearWebsiteDataAndReload(tab, cachesOnly); }
    void stopPageLoading() { pageActions_.stopPageLoading(); }
    void zoomIn() { pageActions_.zoomIn(); }
    void zoomOut() { pageActions_.zoomOut(); }
    void resetZoom() { pageActions_.resetZoom(); }
    void printPage() { pageActions_.printPage(); }
    void toggleWebInspector() { pageActions_.toggleWebInspector(); }
    void toggleRawViewMode() { pageActions_.toggleRawViewMode(); }
    void backToWebView() { pageActions_.backToWebView(); }
    void updateSourceView(const WorkspaceTab& tab) { pageActions_.updateSourceView(tab); }
    PageSourceWindow* sourceWindow() const { return pageActions_.sourceWindow(); }
    void copyURL() { pageActions_.copyURL(); }
    void togglePictureInPicture() { pageActions_.togglePictureInPicture(); }
    void togglePictureInPicture(const std::string& tabID) { pageActions_.togglePictureInPicture(tabID); }
    void revealTab(WorkspaceTab& tab) { pageActions_.revealTab(tab); }
    std::string currentAddressText() { return pageActions_.currentAddressText(); }
    void validatePageActions() { pageActions_.validate(); }
    // Media controls.
    TabMediaControls& media() { return media_; }
    void updateMediaPolling() { media_.updatePolling(); }
    void pollMedia() { media_.poll(); }
    void setVolume(double value, const std::string& tabID, bool isTracking) { media_.setVolume(value, tabID, isTracking); }
    // Tab context menus.
    Glib::RefPtr<Gio::Menu> makeTabContextMenu(const std::string& tabID) { return tabMenus_.makeContextMenu(tabID); }
    void closeOtherTabs(const std::string& keptID, bool below) { tabMenus_.closeOtherTabs(keptID, below); }
    // The tab switcher and the select-tab shortcuts.
    TabSwitcher& switcher() { return switcher_; }
    void selectTabNumber(long long number) { switcher_.selectTabNumber(number); }
    void modifierFlagsChanged(unsigned flags) { switcher_.modifierFlagsChanged(flags); }
    void updateTabSwitcherSchedule() { switcher_.updateSchedule(); }
    void showTabSwitcher() { switcher_.show(); }
    void hideTabSwitcher() { switcher_.hide(); }
    void layoutTabSwitcher() { switcher_.relayout(); }
    bool isTabSwitcherVisible() const { return switcher_.isVisible(); }
    bool isTabSwitcherPending() const { return switcher_.isPending(); }

    // Tab collection.
    WorkspaceTab& makeTab(const std::optional<WebViewConfiguration>& configuration, long index = 0, bool appending = true);
    WorkspaceTab& makeTab(const WebViewConfiguration& configuration) { return makeTab(std::optional(configuration)); }
    void selectTab(WorkspaceTab& tab) override;
    void showSelectedTab(WorkspaceTab& tab) override;
    bool loadPendingURL(WorkspaceTab& tab, const std::function<void(const std::string&)>& loader = nullptr) override;
    void closeTab(const std::string& id, bool remembersClosedTab = true) override;
    void closeSelectedTab();
    void moveTab(const std::string& id, long index);
    void newBrowserTab(bool isPrivate);

    // Opening addresses and moving tabs.
    void open(const std::string& url, bool followsSelectedTabPrivacy = false) override;
    // Like open, but a new tab stays in the background: its view is made and its page loaded on a later
    // turn of the main loop (one such tab per turn), or when it is first shown.
    void openInBackground(const std::string& url);
    void loadURLInSelectedTab(const Url& url, QMItemRef item, bool schemeWasInferred);
    // False when nothing resolves (the caller has beeped).
    bool openTypedAddress(const QMItemRef& item, const std::optional<std::string>& text);
    // The quick-open panel's chosen entry; false when it leads nowhere.
    bool openChosenItem(const QMItemRef& item);
    void openInNewTab(const Url& url);
    void duplicateTab(const std::string& id) override;
    WorkspaceTab* openBackgroundTab(const std::string& url, bool isPrivate, WorkspaceTab* source = nullptr);
    void moveTabToNewWindow(const std::string& id) override;
    void adoptMovedTab(std::unique_ptr<WorkspaceTab> tab);
    void showFind();

    // Page events and the error view.
    void clearLoadError(WorkspaceTab& tab) { loadErrors_.clear(tab); }
    void showLoadError(const PageLoadError& error, WorkspaceTab& tab) override { loadErrors_.show(error, tab); }

    // Presentation: asked for after a change, made once per main-loop turn.
    void refreshPresentation(bool savesSession) override;
    // Only the tab's row changed.
    void refreshTab(const WorkspaceTab& tab, bool savesSession) override;
    // Makes the presentation asked for now, without waiting for the main loop.
    void makePresentation();
    void applySettings();

    // Pinned-site tabs: one tab per pin, first in the list, in step with the other windows.
    PinnedTabs& pins() { return pins_; }
    const std::vector<PinnedSite>& pinnedSites() const { return pins_.sites(); }
    void syncPinnedTabs() { pins_.sync(); }
    void togglePin(const std::string& tabID) { pins_.togglePin(tabID); }
    void unpin(const std::string& pinID) { pins_.unpin(pinID); }
    void deletePin(const std::string& pinID) { pins_.deletePin(pinID); }
    void closeTabOrDeletePin(const std::string& tabID) { pins_.closeTabOrDeletePin(tabID); }
    void movePin(const std::string& pinID, long index) { pins_.movePin(pinID, index); }
    void openPinnedSite(const std::string& pinID) { pins_.openPinnedSite(pinID); }

    // Tab unload and schedules.
    TabScheduler& schedules() { return schedules_; }
    void unloadTab(WorkspaceTab& tab) { schedules_.unloadTab(tab); }
    void unloadTab(const std::string& id) { schedules_.unloadTab(id); }
    void updateSchedules() { schedules_.updateSchedules(); }
    void scheduleUnload(const std::string& tabID, const SidebarScheduleRequest& request) { schedules_.scheduleUnload(tabID, request); }
    void scheduleOpen(const std::string& pinID, const SidebarScheduleRequest& request) { schedules_.scheduleOpen(pinID, request); }
    void showUnloadedTab(const std::string& id) { schedules_.showUnloadedTab(id); }
    const std::map<std::string, SidebarSchedule>& pinOpenSchedules() { return schedules_.pinOpenSchedules(); }
    bool isScheduleTimerRunning() const { return schedules_.isTicking(); }
    void setScheduler(Scheduler& scheduler) { schedules_.setScheduler(scheduler); }
    TimeOfDayPrompt timeOfDayPrompt;

    // Makes another window (set by the application; tests set their own).
    std::function<std::shared_ptr<WorkspaceController>(bool isPopup, std::optional<WebViewConfiguration>)> makeNewWindow;
    // Called once the window has closed.
    std::function<void(WorkspaceController&)> onClose;

    // The hint over the empty page area, as shown now.
    std::string tutorialText() const { return pageArea_.tutorialText(); }
    // A message in place of the page (a broken app, say).
    void showTutorialText(const std::string& text) {
        pageArea_.setTutorialText(text);
        pageArea_.setTutorialVisible(true);
    }
    bool isTutorialVisible() const { return pageArea_.isTutorialVisible(); }
    bool isQuickOpenVisible() const override { return quickOpen_.isVisible(); }
    void showQuickOpen(const std::optional<std::string>& text) { quickOpen_.show(text); }

    // Single-site app windows.
    void configureAsApp(const QMItemRef& item, const std::string& name);
    const std::string& appName() const override { return app_.name(); }
    void editApp() { app_.edit(); }
    AppWindowMode& appMode() { return app_; }
    bool showingOfflineCopy(const WorkspaceTab& tab) const { return app_.offlineCopy().showingCopy(tab); }
    AppOfflineCopy& offlineCopy() { return app_.offlineCopy(); }
    // At termination: every app window stores its frame now.
    static void saveAllAppWindowFrames() { workspace_windows::saveAppWindowFrames(); }

    // Session save and restore.
    static void scheduleSessionSave() { SessionSaves::request(); }
    static void saveSessionNow() { SessionSaves::saveNow(); }
    static BrowserSession makeSession() { return SessionSaves::makeSession(); }
    static void endSessionSaves() { SessionSaves::end(); }
    static std::shared_ptr<void> holdSessionSaves() { return SessionSaves::hold(); }
    std::optional<BrowserSessionWindow> sessionWindow() { return session_.sessionWindow(); }
    void restoreWindow(const BrowserSessionWindow& record, const std::vector<PageStateRef>& interactionStates) {
        session_.restoreWindow(record, interactionStates);
    }
    // The same, with the selected tab's page left waiting for startSelectedPage(): starting a page's web
    // process blocks the main loop for a good part of a frame, so a window restored behind the front one
    // does it in a turn of its own.
    void restoreWindowWithoutStartingPage(const BrowserSessionWindow& record);
    void startSelectedPage();
    // Wires the tab's view to this window now, or once it is made (a new tab's view also joins the page area).
    void adoptTabView(WorkspaceTab& tab, bool isNewTab);
    void putBlankPageOnScreen(WorkspaceTab& tab);

    // Recently closed tabs and windows.
    void reopenClosedTab(const RecentlyClosedTab& closed, bool inSameWindow) { recentlyClosed_.reopenClosedTab(closed, inSameWindow); }
    static std::shared_ptr<WorkspaceController> makeNewBrowserWindow() { return workspace_windows::makeNewBrowserWindow(); }
    // Makes, registers and shows a browser window (set by the application).
    inline static std::function<std::shared_ptr<WorkspaceController>()> browserWindowFactory;
    // The recently closed list's view of the open windows.
    static RecentlyClosedWindows& recentlyClosedWindows() { return workspace_windows::recentlyClosedWindows(); }
    // Window-level actions: workspace menu, downloads popover and flight, window size, always on top.
    static Glib::RefPtr<Gio::Menu> makeWindowSizeMenu() { return quenmar::makeWindowSizeMenu(); }
    Glib::RefPtr<Gio::Menu> makeWorkspaceMenu() { return windowMenu_.makeWorkspaceMenu(); }
    void showWorkspaceMenu() { windowMenu_.showWorkspaceMenu(); }
    void toggleTabSidebar() { windowMenu_.toggleTabSidebar(); }
    std::string tabsToggleTitle() { return windowMenu_.tabsToggleTitle(); }
    void updateTabsToggleTitle() { windowMenu_.updateTabsToggleTitle(); }
    // Sets a stateful window action's check state when it differs.
    void setActionState(const char* name, bool state);
    void toggleDownloadsPopover() { downloads_.togglePopover(); }
    // The extensions button's list (nothing in app windows or without a visible extensions button).
    void toggleExtensionsPopover();
    // Takes the sidebar width of another browser window (none: nothing changes).
    void inheritSidebarWidth(const WorkspaceController* source);
    ExtensionsPopover* extensionsPopover() const { return extensionsPopover_.get(); }
    void updateDownloadsState() { downloads_.updateState(); }
    void showDownloadFlight(const std::string& fileName) { downloads_.showFlight(fileName); }
    // False when nothing was applied (no window, an unusable size).
    bool setPageSize(double width, double height) { return windowMenu_.setPageSize(width, height); }
    void changeScreenSize(int tag) { windowMenu_.changeScreenSize(tag); }
    bool isAlwaysOnTop() { return windowMenu_.isAlwaysOnTop(); }
    void alwaysOnTopAction() { windowMenu_.alwaysOnTopAction(); }
    WorkspaceWindowChrome& windowChrome() { return windowChrome_; }
    // The flight on its way now, if any.
    Gtk::Widget* downloadFlight() const { return downloads_.flight(); }
    // Saves or un-saves the tab's page; a page just saved flies to its saved link.
    void toggleSavedLink(const std::string& tabID) { savedLinks_.toggleSaved(tabID); }
    Gtk::Widget* savedLinkFlight() const { return savedLinks_.flight(); }

protected:
    std::unique_ptr<Gtk::Window> makeWindow() override;
    void setupWindow() override;
    bool windowShouldClose() override;

private:
    void openAddress(const std::string& url, bool followsSelectedTabPrivacy, bool shows);
    void wireTab(WorkspaceTab& tab);
    void pageDidStart(WorkspaceTab& tab);
    void pageDidReceiveResponse(WorkspaceTab& tab, WebKitURIResponse* response);
    void pageDidFinish(WorkspaceTab& tab);
    void pageDidFail(WorkspaceTab& tab, const PageLoadError& error);
    void recordPage(WorkspaceTab& tab);
    void tearDown(WorkspaceTab& tab);
    void hideQuickOpen() override { quickOpen_.hide(); }
    bool reloadOfflineCopy(WorkspaceTab& tab) override;
    void installActions();
    // Pinned-site tabs and schedules.
    void beep() override;
    // The window context of the features.
    bool isAppWindow() const override { return isApp_; }
    bool isPopupWindow() const override { return isPopup_; }
    bool isClosing() const override { return closing_; }
    Gtk::ApplicationWindow* hostWindow() override { return isWindowLoaded() ? &window() : nullptr; }
    void showTabs() override {
        if (!isPopup_) layout_->setTabsVisible(true);
    }
    WorkspaceTab& addTab(const std::optional<WebViewConfiguration>& configuration, long index, bool appending) override {
        return makeTab(configuration, index, appending);
    }
    void pageWasDropped(WorkspaceTab& tab) override;
    void updateTutorialText();
    void setWindowTitle(const std::string& title) override;
    WorkspacePageArea& pageArea() override { return pageArea_; }
    std::unique_ptr<WorkspaceTab> releaseTab(const std::string& id) override;
    bool canOpenWindows() const override { return static_cast<bool>(makeNewWindow); }
    WebKitWebView* openPopupWindow(PopupWindowRequest request) override;
    void tabListDidChange(const TabListChange& change);
    void schedulePresentation(const PresentationChange& change);
    void validateAfterChange();

    bool isPopup_ = false;
    bool isApp_ = false;
    std::optional<WebViewConfiguration> initialConfiguration_;
    TabList<WorkspaceTab> tabList_;

    // The window's content: the host view, and above it the icons that fly across the whole window.
    Gtk::Overlay windowOverlay_;
    WorkspaceHostView hostView_;
    std::unique_ptr<WorkspaceViewLayoutActions> layoutActions_;  // outlives the layout that reports to it
    std::unique_ptr<WorkspaceViewLayout> layout_;
    BrowserTabLayout layoutKind_ = BrowserTabLayout::sidebar;
    bool layoutForBrowserWindow_ = true;
    PresentationChange pendingPresentation_;
    sigc::connection presentationWork_;
    TabListSubscription tabListObservation_;
    WorkspaceContentView workspaceContent_;
    WorkspacePageArea pageArea_;
    QuickOpenPanel quickOpen_;

    ObserverToken settingsObservation_, shortcutsObservation_;
    bool closing_ = false;
    bool holdingPageStart_ = false;
    PinnedTabs pins_{*this};
    TabScheduler schedules_{*this, pins_, timeOfDayPrompt};
    TabMediaControls media_{*this};
    PageActions pageActions_{*this};
    PageLoadErrors loadErrors_{*this, pageActions_};
    PageWindowRequests windowRequests_{*this};
    PasskeyOffers passkeys_{*this};
    WindowFrameMemory frame_;
    SessionRecording session_{*this, pins_, frame_};
    RecentlyClosedRecorder recentlyClosed_{*this, session_, [this] {
        return std::static_pointer_cast<RecentlyClosedWorkspace>(std::static_pointer_cast<WorkspaceController>(shared_from_this()));
    }};
    AppWindowMode app_{*this, frame_, workspaceContent_};
    // Window-level actions and the tab switcher, over the page area.
    WorkspaceWindowChrome windowChrome_;
    TabMenus tabMenus_{*this};
    TabSwitcher switcher_{*this, workspaceContent_};
    WindowMenu windowMenu_{*this, workspaceContent_, windowChrome_};
    WindowDownloads downloads_{*this, workspaceContent_, windowChrome_};
    WindowSavedLinks savedLinks_{*this, windowOverlay_};
    BackgroundTabLoads backgroundLoads_{*this};
    std::unique_ptr<ExtensionsPopover> extensionsPopover_;
    WeakAnchor<WorkspaceController> anchor_{this};
};

}  // namespace quenmar
