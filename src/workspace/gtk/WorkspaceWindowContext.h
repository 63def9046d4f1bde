#pragma once
// What a window feature may ask of its window: the tab list to observe, the tab operations every feature
// shares, and the few window states a feature needs. Features hold this, never the whole controller.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "workspace/gtk/WorkspaceTab.h"
#include "workspace/TabList.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WorkspaceViewLayout.h"

namespace quenmar {

class WorkspacePageArea;

// A popup window a page asked for: a new page of the configuration, or a tab of this window moving in.
struct PopupWindowRequest {
    std::optional<WebViewConfiguration> configuration;
    std::unique_ptr<WorkspaceTab> movedTab;
    std::optional<PageSize> pageSize;
};

class WorkspaceWindowContext {
public:
    virtual ~WorkspaceWindowContext() = default;

    virtual TabList<WorkspaceTab>& tabList() = 0;
    virtual bool isAppWindow() const = 0;
    virtual bool isPopupWindow() const = 0;
    // The window is closing or gone: no feature starts new work.
    virtual bool isClosing() const = 0;
    // The toolkit window; null until it is made.
    virtual Gtk::ApplicationWindow* hostWindow() = 0;
    // The arrangement on screen now (it changes with the tab-layout setting).
    virtual WorkspaceViewLayout& layout() = 0;
    // Shows the tab list (a popup window has none).
    virtual void showTabs() = 0;
    // The single-site app's name; empty in a browser window.
    virtual const std::string& appName() const = 0;
    virtual WorkspacePageArea& pageArea() = 0;
    virtual void setWindowTitle(const std::string& title) = 0;
    virtual bool isQuickOpenVisible() const = 0;

    // Makes a tab at the top (or at index when not appending), unselected.
    virtual WorkspaceTab& addTab(const std::optional<WebViewConfiguration>& configuration, long index, bool appending) = 0;
    virtual void selectTab(WorkspaceTab& tab) = 0;
    virtual void showSelectedTab(WorkspaceTab& tab) = 0;
    virtual void closeTab(const std::string& id, bool remembersClosedTab) = 0;
    virtual void open(const std::string& url, bool followsSelectedTabPrivacy) = 0;
    // The tab's page was dropped: the window shows the unloaded tab's hint where it showed the page.
    virtual void pageWasDropped(WorkspaceTab& tab) = 0;
    virtual void duplicateTab(const std::string& id) = 0;
    virtual void moveTabToNewWindow(const std::string& id) = 0;
    // Takes the tab out of this window, off screen and unwired, for another window to adopt.
    virtual std::unique_ptr<WorkspaceTab> releaseTab(const std::string& id) = 0;

    // The application can make windows for this one.
    virtual bool canOpenWindows() const = 0;
    // Opens and shows the popup window (an app's popup is a window of the same app) with its page revealed;
    // the popup's page view, or null when no window could be made.
    virtual WebKitWebView* openPopupWindow(PopupWindowRequest request) = 0;

    // Loads the address the tab waits with (through loader when given); false when none waits.
    virtual bool loadPendingURL(WorkspaceTab& tab, const std::function<void(const std::string&)>& loader) = 0;
    // An app tab showing its offline copy tries the entry address again; false when nothing was loaded.
    virtual bool reloadOfflineCopy(WorkspaceTab& tab) = 0;
    virtual void showLoadError(const PageLoadError& error, WorkspaceTab& tab) = 0;
    virtual void hideQuickOpen() = 0;

    virtual void refreshPresentation(bool savesSession) = 0;
    virtual void refreshTab(const WorkspaceTab& tab, bool savesSession) = 0;
    virtual void beep() = 0;

    WorkspaceTab* tab(const std::string& id) { return tabList().find(id); }
    WorkspaceTab* selectedTab() { return tabList().selected(); }
};

}  // namespace quenmar
