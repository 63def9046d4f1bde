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

#include "base/gtk/QMWindowController.h"
#include "data/BrowserSession.h"
#include "data/PinnedSites.h"
#include "data/RecentlyClosed.h"
#include "foundation/JsonConventions.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WeakReference.h"
#include "base/BrowserSettings.h"
#include "workspace/gtk/WorkspaceTab.h"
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

    // The window's features, each reached directly.
    PageActions& pageActions() { return pageActions_; }
    TabMediaControls& media() { return media_; }
    TabMenus& tabMenus() { return tabMenus_; }
    // The tab switcher and the select-tab shortcuts.
    TabSwitcher& tabSwitcher() { return switcher_; }
    // Pinned-site tabs: one tab per pin, first in the list, in step with the other windows.
    PinnedTabs& pins() { return pins_; }
    // Tab unload and schedules.
    TabScheduler& schedules() { return schedules_; }
    SessionRecording& session() { return session_; }
    PasskeyOffers& passkeys() { return passkeys_; }
    RecentlyClosedRecorder& recentlyClosed() { return recentlyClosed_; }
    // Single-site app windows.
    AppWindowMode& appMode() { return app_; }
    // Window-level actions: workspace menu, window size, always on top; the downloads popover and flight.
    WindowMenu& windowMenu() { return windowMenu_; }
    WindowDownloads& downloads() { return downloads_; }
    WindowSavedLinks& savedLinks() { return savedLinks_; }
    WorkspaceWindowChrome& windowChrome() { return windowChrome_; }
    // The page area, with the hint over it when it shows no page.
    WorkspacePageArea& pageArea() override { return pageArea_; }
    QuickOpenPanel& quickOpen() { return quickOpen_; }

    // Tab collection.
    WorkspaceTab& makeTab(const std::optional<WebViewConfiguration>& configuration, long index = 0, bool appending = true);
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
    void openInNewTab(const Url& url);
    void duplicateTab(const std::string& id) override;
    WorkspaceTab* openBackgroundTab(const std::string& url, bool isPrivate, WorkspaceTab* source = nullptr);
    void moveTabToNewWindow(const std::string& id) override;
    void showFind();

    // Presentation: asked for after a change, made once per main-loop turn.
    void refreshPresentation(bool savesSession) override;
    // Only the tab's row changed.
    void refreshTab(const WorkspaceTab& tab, bool savesSession) override;
    TimeOfDayPrompt timeOfDayPrompt;

    // Makes another window (set by the application; tests set their own).
    std::function<std::shared_ptr<WorkspaceController>(bool isPopup, std::optional<WebViewConfiguration>)> makeNewWindow;
    // Called once the window has closed.
    std::function<void(WorkspaceController&)> onClose;

    // Single-site app windows.
    void configureAsApp(const QMItemRef& item, const std::string& name);
    const std::string& appName() const override { return app_.name(); }

    // A session record restored with the selected tab's page left waiting for startSelectedPage(): starting a page's web
    // process blocks the main loop for a good part of a frame, so a window restored behind the front one
    // does it in a turn of its own.
    void restoreWindowWithoutStartingPage(const BrowserSessionWindow& record);
    void startSelectedPage();

    // Makes, registers and shows a browser window (set by the application).
    inline static std::function<std::shared_ptr<WorkspaceController>()> browserWindowFactory;
    // Sets a stateful window action's check state when it differs.
    void setActionState(const char* name, bool state);
    // The extensions button's list (nothing in app windows or without a visible extensions button).
    void toggleExtensionsPopover();
    // Takes the sidebar width of another browser window (none: nothing changes).
    void inheritSidebarWidth(const WorkspaceController* source);
    ExtensionsPopover* extensionsPopover() const { return extensionsPopover_.get(); }

protected:
    std::unique_ptr<Gtk::Window> makeWindow() override;
    void setupWindow() override;
    bool windowShouldClose() override;

private:
    // Chooses the arrangement from the setting and puts it in the window with the whole chrome state.
    void applyTabLayout();
    // The arrangement the window shows for a tab-layout value when no maker is given.
    std::unique_ptr<WorkspaceViewLayout> makeStandardLayout(BrowserTabLayout kind) const;
    bool isBrowserWindow() const;
    // Makes the presentation asked for now, without waiting for the main loop.
    void makePresentation();
    void applySettings();
    // The quick-open panel's chosen entry; false when it leads nowhere.
    bool openChosenItem(const QMItemRef& item);
    void adoptMovedTab(std::unique_ptr<WorkspaceTab> tab);
    // Wires the tab's view to this window now, or once it is made (a new tab's view also joins the page area).
    void adoptTabView(WorkspaceTab& tab, bool isNewTab);
    void putBlankPageOnScreen(WorkspaceTab& tab);
    void clearLoadError(WorkspaceTab& tab) { loadErrors_.clear(tab); }
    void showLoadError(const PageLoadError& error, WorkspaceTab& tab) override { loadErrors_.show(error, tab); }
    bool isQuickOpenVisible() const override { return quickOpen_.isVisible(); }
    bool showingOfflineCopy(const WorkspaceTab& tab) const { return app_.offlineCopy().showingCopy(tab); }
    void openAddress(const std::string& url, bool followsSelectedTabPrivacy, bool shows);
    void wireTab(WorkspaceTab& tab);
    // The window's answers to one tab's page.
    class TabPageDelegate;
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
    std::optional<double> sidebarWidth_;  // the last sidebar's, while another arrangement shows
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
    workspace_windows::Membership membership_{*this};  // leaves the live list first
};

}  // namespace quenmar
