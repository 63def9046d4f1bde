#pragma once
// The page actions of a browser window (reload, stop, zoom, print, inspector, source, copy, picture in
// picture, find in page) and the enabling of their window actions, which the main menu and the shortcuts send.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <memory>
#include <set>
#include <string>

#include "foundation/WeakReference.h"
#include "source/gtk/PageSourceWindow.h"
#include "workspace/gtk/WorkspacePageArea.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class PageActions {
public:
    explicit PageActions(WorkspaceWindowContext& window);
    PageActions(const PageActions&) = delete;
    PageActions& operator=(const PageActions&) = delete;

    void installActions(Gtk::ApplicationWindow& window);
    // Enables each page action for the selected tab as it is now.
    void validate();

    void reloadSelectedTab();
    void reloadTab(const std::string& id);
    void clearWebsiteDataAndReload(WorkspaceTab& tab, bool cachesOnly);
    void stopPageLoading();
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void printPage();
    void toggleWebInspector();
    void toggleRawViewMode();
    void backToWebView();
    // Fills the open source view again when the tab is the selected one (its page, status or headers changed).
    void updateSourceView(const WorkspaceTab& tab);
    // Shows the Body (0) or Header (1) page of the source view; another tag names no page.
    void changeRawViewMode(int tag);
    void copyURL();
    // Ends the floating video of any window, else floats the selected tab's.
    void togglePictureInPicture();
    void togglePictureInPicture(const std::string& tabID);
    // Selects the tab and brings its window and page to the front.
    void revealTab(WorkspaceTab& tab);
    std::string currentAddressText();

private:
    void installPointerNavigation(Gtk::ApplicationWindow& window);
    WebKitWebView* selectedView();
    bool showsSource() { return window_.pageArea().isShowingSource(); }
    void findInPage(bool backwards);
    // A modal dialog of this window is open.
    bool hasAttachedSheet();
    void printDidEnd(const std::string& tabID);
    void errorBell();

    WorkspaceWindowContext& window_;
    std::set<std::string> printingTabIDs_;  // a print dialog is open for these tabs
    WeakAnchor<PageActions> anchor_{this};
};

}  // namespace quenmar
