/*
 * Carries out the page commands of a workspace window: reload, stop, history, zoom, print, source
 * view, find and picture in picture. installActions() ties the window's named actions to the
 * methods, which mostly work on the selected tab, and validate() gathers the state of the window
 * and that tab to enable or disable the actions. Methods that change what the actions depend on,
 * such as printing or showing the source, call validate() themselves. Printing tabs are remembered
 * by id, so nothing points at a tab while its dialog is open.
 */
#include "workspace/gtk/PageActions.h"

#include "base/LaunchMode.h"
#include "foundation/Localization.h"
#include "web/gtk/PrivateWebKit.h"
#include "workspace/PageActionRules.h"
#include "workspace/gtk/PagePrinting.h"
#include "workspace/gtk/WindowActions.h"
#include "workspace/gtk/OpenWorkspaces.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {
// The observer may be missing, which counts as not floating. Callers rely on this: after a true
// answer they use the observer without checking it again.
bool floatsVideo(const WorkspaceTab& tab) { return tab.pictureInPictureObserver && tab.pictureInPictureObserver->isActive(); }

// The tab whose video floats now, in any browser window, and its window.
struct FloatingVideo {
    WorkspaceController* window = nullptr;
    WorkspaceTab* tab = nullptr;
};

// Gives the first match in the open list's order. The pointers in the result are borrowed and own
// nothing, so they are for use at once, not for keeping.
std::optional<FloatingVideo> floatingVideo() {
    for (const auto& workspace : workspace_windows::open()) {
        for (const auto& tab : workspace->tabs())
            if (floatsVideo(*tab)) return FloatingVideo{workspace.get(), tab.get()};
    }
    return std::nullopt;
}

// A tab without a page URL is shown under its address text instead.
PageSourceRequest sourceRequest(const WorkspaceTab& tab) {
    const auto url = tab.url().value_or(tab.address);
    // Until the new page answers, the kept texts are those of the page before it.
    if (tab.awaitsResponse) return {url, QM_TR("Loading…", "Workspace interface"), "", "", false};
    return {url, tab.status, tab.headers, tab.source, tab.bodyWithoutHTML};
}
}  // namespace

PageActions::PageActions(WorkspaceWindowContext& window) : window_(window) {}

void PageActions::installActions(Gtk::ApplicationWindow& w) {
    // The handlers are given a weak reference instead of this object's bare pointer, because the
    // window's actions and the source view can call them later.
    const auto weak = anchor_.ref();
    auto add = [&](const char* name, std::function<void(PageActions&)> body) { addWindowAction<PageActions>(w, name, weak, body); };
    auto addForTab = [&](const char* name, std::function<void(PageActions&, const std::string&)> body) {
        addTabAction<PageActions>(w, name, weak, body);
    };
    add("reloadURL", [](PageActions& a) { a.reloadSelectedTab(); });
    // The two clearing commands differ only in the flag: true limits the clearing to caches, false
    // does not. The tab variants further down pass the same values.
    add("clearCacheAndReload", [](PageActions& a) {
        if (auto* tab = a.window_.selectedTab()) a.clearWebsiteDataAndReload(*tab, true);
    });
    add("clearAllAndReload", [](PageActions& a) {
        if (auto* tab = a.window_.selectedTab()) a.clearWebsiteDataAndReload(*tab, false);
    });
    add("stopPageLoading", [](PageActions& a) { a.stopPageLoading(); });
    add("goBack", [](PageActions& a) {
        if (auto* view = a.selectedView()) webkit_web_view_go_back(view);
    });
    add("goForward", [](PageActions& a) {
        if (auto* view = a.selectedView()) webkit_web_view_go_forward(view);
    });
    add("zoomIn", [](PageActions& a) { a.zoomIn(); });
    add("zoomOut", [](PageActions& a) { a.zoomOut(); });
    add("resetZoom", [](PageActions& a) { a.resetZoom(); });
    add("printPage", [](PageActions& a) { a.printPage(); });
    add("toggleWebInspector", [](PageActions& a) { a.toggleWebInspector(); });
    add("toggleRawViewMode", [](PageActions& a) { a.toggleRawViewMode(); });
    add("backToWebView", [](PageActions& a) { a.backToWebView(); });
    add("copyURL", [](PageActions& a) { a.copyURL(); });
    // The source view's Body (0) and Header (1) pages; any other tag names no page.
    addNumberAction<PageActions>(w, "changeRawViewMode", weak, [](PageActions& a, int tag) { a.changeRawViewMode(tag); });
    // The source view's own controls reach the same two methods as the window actions, so both
    // ways behave alike.
    window_.pageArea().sourceView().setTarget([weak] {
        if (auto* a = weak.get()) a->backToWebView();
    }, [weak](int tag) {
        if (auto* a = weak.get()) a->changeRawViewMode(tag);
    });
    add("togglePictureInPicture", [](PageActions& a) { a.togglePictureInPicture(); });
    // Find next and previous open the bar when it is closed, then search.
    add("findNextInPage", [](PageActions& a) { a.findInPage(false); });
    add("findPreviousInPage", [](PageActions& a) { a.findInPage(true); });
    addForTab("reloadTab", [](PageActions& a, const std::string& id) { a.reloadTab(id); });
    addForTab("clearCacheAndReloadTab", [](PageActions& a, const std::string& id) {
        if (auto* tab = a.window_.tab(id)) a.clearWebsiteDataAndReload(*tab, true);
    });
    addForTab("clearAllAndReloadTab", [](PageActions& a, const std::string& id) {
        if (auto* tab = a.window_.tab(id)) a.clearWebsiteDataAndReload(*tab, false);
    });
    addForTab("togglePictureInPictureTab", [](PageActions& a, const std::string& id) { a.togglePictureInPicture(id); });
    installPointerNavigation(w);
}

void PageActions::installPointerNavigation(Gtk::ApplicationWindow& w) {
    // The pointer's back and forward buttons (8 and 9) anywhere in the window, before the page sees them.
    GtkEventController* buttons = gtk_event_controller_legacy_new();
    // The capture phase runs from the window down towards the widget under the pointer, so this
    // handler comes before the web view's own.
    gtk_event_controller_set_propagation_phase(buttons, GTK_PHASE_CAPTURE);
    g_signal_connect(buttons, "event", G_CALLBACK(+[](GtkEventControllerLegacy* controller, GdkEvent* event, gpointer) -> gboolean {
        const auto type = gdk_event_get_event_type(event);
        // Releases are taken as well as presses; otherwise the page would get a release without
        // its press.
        if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) return FALSE;
        const auto button = gdk_button_event_get_button(event);
        if (button != 8 && button != 9) return FALSE;
        auto* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        // Only the press navigates, so one click moves one step. Going through the named action
        // means that a disabled goBack or goForward does nothing.
        if (type == GDK_BUTTON_PRESS) gtk_widget_activate_action(window, button == 8 ? "win.goBack" : "win.goForward", nullptr);
        return TRUE;
    }), nullptr);
    // The window takes ownership of the controller, so it is not released here.
    gtk_widget_add_controller(GTK_WIDGET(w.gobj()), buttons);
}

// Asking a tab for its web view makes one if it has none. Callers that must not cause this check
// hasWebView() first, as validate() does.
WebKitWebView* PageActions::selectedView() {
    auto* tab = window_.selectedTab();
    return tab ? tab->webView().view() : nullptr;
}

std::string PageActions::currentAddressText() {
    auto* tab = window_.selectedTab();
    return tab ? tab->url().value_or(tab->address) : "";
}

// A sheet here is a visible modal window that is transient for this one. Without a host window the
// answer is false.
bool PageActions::hasAttachedSheet() {
    auto* w = window_.hostWindow();
    for (auto* toplevel : Gtk::Window::list_toplevels())
        if (w && toplevel->get_transient_for() == w && toplevel->get_modal() && toplevel->get_visible()) return true;
    return false;
}

// Works in two steps: it fills a context with plain values, then lets isPageActionEnabled() decide
// for each name from that context alone. A new condition therefore needs a field in the context as
// well as a rule. A closing window, or one without a selected tab, keeps its actions as they are.
void PageActions::validate() {
    auto* w = window_.hostWindow();
    auto* selected = window_.selectedTab();
    if (!w || !selected || window_.isClosing()) return;
    PageActionContext context;
    context.isApp = window_.isAppWindow();
    context.isPopup = window_.isPopupWindow();
    context.isGeneratedApp = isGeneratedApp();
    context.selectedTabHasURL = selected->url().has_value();
    // A tab without a view yet shows no page: asking would make one.
    context.webViewHidden = true;
    // For a tab without a view, the fields set in this block keep their defaults, apart from the
    // hidden flag set just above.
    if (selected->hasWebView()) {
        auto* view = selected->webView().view();
        context.webViewHasURL = webkit_web_view_get_uri(view) != nullptr;
        context.webViewHidden = !gtk_widget_get_visible(selected->webView().widget());
        context.canGoBack = webkit_web_view_can_go_back(view);
        context.canGoForward = webkit_web_view_can_go_forward(view);
        context.isLoading = webkit_web_view_is_loading(view);
        context.isWaitingForConnection = selected->browser().isWaitingForConnection();
    }
    // A running print counts as a sheet even if no modal window can be found for it, because its
    // tab id stays in the set until printDidEnd().
    context.hasAttachedSheet = hasAttachedSheet() || printingTabIDs_.count(selected->id);
    context.currentAddressText = currentAddressText();
    context.hasActiveLayout = true;
    context.isSidebarLayout = window_.layout().hasTabSearch();
    context.pictureInPictureTabFound = floatingVideo().has_value();
    // floatingVideo() searches only registered windows, so this window's own tabs are asked too,
    // in case it is not in the open list.
    for (const auto& tab : window_.tabList().tabs())
        if (floatsVideo(*tab)) context.pictureInPictureTabFound = true;
    context.selectedTabHasVideo = selected->pictureInPictureObserver && selected->pictureInPictureObserver->hasVideo();
    for (const auto& name : validatedPageActions()) {
        auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(w->lookup_action(name));
        // A name the window has no simple action for gives null and is passed over.
        if (action) action->set_enabled(isPageActionEnabled(name, context));
    }
}

// MARK: Reload and stop

void PageActions::reloadSelectedTab() {
    if (auto* tab = window_.selectedTab()) reloadTab(tab->id);
}

// Tries the sources in a fixed order and stops at the first that applies: an address still waiting
// to be loaded, the offline copy of the selected tab, the address of a failed navigation, the
// tab's URL after a load error, and last a plain reload of the view.
void PageActions::reloadTab(const std::string& id) {
    auto* tab = window_.tab(id);
    if (!tab) return;
    if (window_.loadPendingURL(*tab, nullptr)) {
        window_.refreshPresentation(true);
        return;
    }
    if (tab == window_.selectedTab() && window_.reloadOfflineCopy(*tab)) return;
    // A failed address is loaded anew by name, since a plain reload repeats what the view holds,
    // which may be the page before the failure.
    const auto& failed = tab->browser().failedNavigationURL();
    if (failed) tab->browser().load(*failed);
    else if (tab->loadError && tab->url()) tab->browser().load(*tab->url());
    else webkit_web_view_reload(tab->webView().view());
}

// The target follows the same preference as reloadTab(): the failed address first, then the tab's
// URL if there is a load error. With neither, it stays empty and clearWebsiteData() gets no
// address.
void PageActions::clearWebsiteDataAndReload(WorkspaceTab& tab, bool cachesOnly) {
    auto* browser = &tab.browser();
    // For a tab with a pending address, the callback clears the data with that address as its
    // target, in place of the load that loadPendingURL() would otherwise be asked for.
    if (window_.loadPendingURL(tab, [browser, cachesOnly](const std::string& url) { browser->clearWebsiteData(cachesOnly, url); })) {
        window_.refreshPresentation(true);
        return;
    }
    std::optional<std::string> target = tab.browser().failedNavigationURL();
    if (!target && tab.loadError) target = tab.url();
    tab.browser().clearWebsiteData(cachesOnly, target);
}

void PageActions::stopPageLoading() {
    auto* tab = window_.selectedTab();
    if (!tab) return;
    tab->browser().recovery().reset();
    webkit_web_view_stop_loading(tab->webView().view());
    // An error the tab already had is shown again after the stop, so the stop does not leave it
    // without its message.
    if (tab->loadError) window_.showLoadError(*tab->loadError, *tab);
    validate();
}

// MARK: Zoom

void PageActions::zoomIn() {
    if (auto* view = selectedView()) webkit_web_view_set_zoom_level(view, zoomedIn(webkit_web_view_get_zoom_level(view)));
}

void PageActions::zoomOut() {
    if (auto* view = selectedView()) webkit_web_view_set_zoom_level(view, zoomedOut(webkit_web_view_get_zoom_level(view)));
}

void PageActions::resetZoom() {
    // The engine has one zoom level; there is no separate pinch magnification to reset.
    if (auto* view = selectedView()) webkit_web_view_set_zoom_level(view, 1.0);
}

// MARK: Print

void PageActions::printPage() {
    // The source view is left first, so the page is what stands in the window while the dialog is
    // up.
    backToWebView();
    auto* w = window_.hostWindow();
    auto* tab = window_.selectedTab();
    if (!w || !tab) return;
    // A copy of the id, because the tab may be closed before the print ends.
    const std::string id = tab->id;
    if (printingTabIDs_.count(id) || hasAttachedSheet()) return;  // a print of this tab runs, or a dialog is up
    // Entered before validate(), so that the context already reports an attached sheet while the
    // dialog opens.
    printingTabIDs_.insert(id);
    validate();
    // The dialog runs its own loop: the window may be gone when it ends.
    printWithDialog(tab->webView().view(), *w, anchor_.ref().bind([id](PageActions& a) { a.printDidEnd(id); }));
}

// Erasing an id that is not in the set does nothing, so a tab closed in the meantime needs no
// special case.
void PageActions::printDidEnd(const std::string& tabID) {
    printingTabIDs_.erase(tabID);
    validate();
}

// MARK: Inspector and source

void PageActions::toggleWebInspector() {
    if (window_.isAppWindow()) return;
    if (auto* view = selectedView()) private_webkit::toggleConsole(view);
}

void PageActions::toggleRawViewMode() {
    auto* tab = window_.selectedTab();
    if (window_.isAppWindow() || !tab || !window_.hostWindow()) return;
    if (showsSource()) return backToWebView();
    auto& area = window_.pageArea();
    // The view is filled before it is shown, so the texts of an earlier tab do not appear first.
    area.sourceView().show(sourceRequest(*tab));
    // Below the top tabs there are no window buttons to be level with.
    const bool topTabsShown = !window_.layout().showsTabsInColumn() && window_.layout().areTabsVisible();
    // The argument is true when no tab bar lies above the source: with tabs in a column, or with
    // top tabs hidden. With visible top tabs it is false.
    area.showSource(!topTabsShown);
    area.sourceView().bodyEditor().grab_focus();
    validate();
}

// Does nothing while the page is showing, so printing, finding and revealing a tab can call it
// without asking first. Focus goes to the page only if the view has an address; an empty view does
// not take it.
void PageActions::backToWebView() {
    if (!showsSource()) return;
    window_.pageArea().showPage();
    if (auto* view = selectedView(); view && webkit_web_view_get_uri(view)) gtk_widget_grab_focus(GTK_WIDGET(view));
    validate();
}

void PageActions::changeRawViewMode(int tag) {
    if (tag == 0 || tag == 1) window_.pageArea().sourceView().showMode(tag);
}

// Meant to be called for any tab whose texts change: a tab in the background, or a source view
// that is closed, is ignored.
void PageActions::updateSourceView(const WorkspaceTab& tab) {
    if (&tab != window_.selectedTab() || !showsSource()) return;
    window_.pageArea().sourceView().update(sourceRequest(tab));
}

// MARK: Copy and find

void PageActions::copyURL() {
    if (auto* w = window_.hostWindow()) w->get_clipboard()->set_text(currentAddressText());
}

void PageActions::findInPage(bool backwards) {
    auto* tab = window_.selectedTab();
    // The tab check comes first and guards the rest, since selectedView() is null without a
    // selected tab. A page that is hidden or has no address is not searched.
    if (!tab || !webkit_web_view_get_uri(selectedView()) || !gtk_widget_get_visible(tab->webView().widget())) return;
    window_.hideQuickOpen();
    backToWebView();
    // The field being drawable tells whether the bar is on screen. An open bar is not shown again;
    // the search simply moves on.
    if (!tab->findController().searchField().is_drawable()) tab->findController().showBar();
    tab->findController().search(backwards);
}

// MARK: Picture in picture

void PageActions::togglePictureInPicture() {
    // A floating video comes first, whatever window it is in, and is toggled rather than the
    // selected tab's. Its own window's PageActions reveals the tab, so that the right window
    // changes its selection and comes forward.
    if (auto floating = floatingVideo()) {
        floating->window->pageActions().revealTab(*floating->tab);
        floating->tab->pictureInPictureObserver->toggle();
        return;
    }
    // Covers a floating video in this window when the window is not in the open list.
    for (const auto& tab : window_.tabList().tabs()) {
        if (!floatsVideo(*tab)) continue;
        revealTab(*tab);
        tab->pictureInPictureObserver->toggle();
        return;
    }
    auto* selected = window_.selectedTab();
    if (!selected || !selected->pictureInPictureObserver) return errorBell();
    selected->pictureInPictureObserver->toggle();
}

void PageActions::togglePictureInPicture(const std::string& tabID) {
    auto* target = window_.tab(tabID);
    if (!target) return;
    if (!target->pictureInPictureObserver) return errorBell();
    // Only a video that floats now brings its tab forward, since toggling returns it to the page.
    // Starting one leaves the selection alone.
    if (floatsVideo(*target)) revealTab(*target);
    target->pictureInPictureObserver->toggle();
}

void PageActions::errorBell() {
    if (auto* w = window_.hostWindow()) w->error_bell();
}

// The tab is selected first, because backToWebView() gives focus to the view of whichever tab is
// selected at that moment.
void PageActions::revealTab(WorkspaceTab& tab) {
    window_.selectTab(tab);
    backToWebView();
    if (auto* w = window_.hostWindow()) w->present();
}

}  // namespace quenmar
