// The page actions of a browser window (reload, stop, zoom, print, inspector, source, copy, picture in
// picture) and the enabling of their window actions, which the main menu and the shortcuts send.
#include <gtkmm.h>

#include "app/LaunchMode.h"
#include "app/gtk/QMWindow.h"
#include "web/gtk/PrivateWebKit.h"
#include "workspace/PageActionRules.h"
#include "workspace/OfflineCopy.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

// Handlers here capture a weak reference to the controller instead of this, because actions and
// key hooks belong to the window and may fire when the controller is gone; the reference then
// yields null and the handler does nothing. A new handler must keep to this pattern.
void WorkspaceController::installPageActions() {
    auto& w = window();
    auto weak = anchor_.ref();
    // The helper captures the window and the weak reference by reference, which holds because it
    // is called just within this method. The lambda it registers outlives the call, so that one
    // copies both the weak reference and the body.
    auto add = [&](const char* name, std::function<void(WorkspaceController&)> body) {
        w.add_action(name, [weak, body] {
            if (auto* self = weak.get()) body(*self);
        });
    };
    // Tab-targeted actions carry the tab's id; an id that names no tab does nothing.
    auto addForTab = [&](const char* name, std::function<void(WorkspaceController&, const std::string&)> body) {
        // The action is declared with a string parameter, and GIO refuses an activation whose
        // parameter has another type, so the cast in the handler can count on a string. Changing
        // the declared type means changing the cast with it.
        w.add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING, [weak, body](const Glib::VariantBase& value) {
            auto* self = weak.get();
            if (!self) return;
            body(*self, Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
        });
    };
    add("reloadURL", [](WorkspaceController& c) { c.reloadSelectedTab(); });
    add("clearCacheAndReload", [](WorkspaceController& c) {
        // The flag is cachesOnly: true here limits the clearing to caches, while clearAllAndReload
        // passes false.
        if (c.selectedTab()) c.clearWebsiteDataAndReload(*c.selectedTab(), true);
    });
    add("clearAllAndReload", [](WorkspaceController& c) {
        if (c.selectedTab()) c.clearWebsiteDataAndReload(*c.selectedTab(), false);
    });
    add("stopPageLoading", [](WorkspaceController& c) { c.stopPageLoading(); });
    add("goBack", [](WorkspaceController& c) {
        if (auto* view = c.webView()) webkit_web_view_go_back(view);
    });
    add("goForward", [](WorkspaceController& c) {
        if (auto* view = c.webView()) webkit_web_view_go_forward(view);
    });
    add("zoomIn", [](WorkspaceController& c) { c.zoomIn(); });
    add("zoomOut", [](WorkspaceController& c) { c.zoomOut(); });
    add("resetZoom", [](WorkspaceController& c) { c.resetZoom(); });
    add("printPage", [](WorkspaceController& c) { c.printPage(); });
    add("toggleWebInspector", [](WorkspaceController& c) { c.toggleWebInspector(); });
    add("toggleRawViewMode", [](WorkspaceController& c) { c.toggleRawViewMode(); });
    add("backToWebView", [](WorkspaceController& c) { c.backToWebView(); });
    add("copyURL", [](WorkspaceController& c) { c.copyURL(); });
    // The source view's Body (0) and Header (1) pages; any other tag names no page.
    w.add_action_with_parameter("changeRawViewMode", Glib::VARIANT_TYPE_INT32, [weak](const Glib::VariantBase& value) {
        auto* self = weak.get();
        // The source window is null until toggleRawViewMode first builds it. A hidden one still
        // exists, so its page can be switched while it is out of sight.
        if (!self || !self->pageState_.sourceWindow) return;
        const int tag = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get();
        if (tag == 0 || tag == 1) self->pageState_.sourceWindow->sourceView().showMode(tag);
    });
    add("togglePictureInPicture", [](WorkspaceController& c) { c.togglePictureInPicture(); });
    // Find next and previous open the bar when it is closed, then search.
    auto find = [](WorkspaceController& c, bool backwards) {
        // The order of the tests matters: the selected tab is checked before its view is used. A
        // page without an address, or one whose web view is hidden, is not searched.
        if (!c.selectedTab() || !webkit_web_view_get_uri(c.webView()) || !gtk_widget_get_visible(c.selectedTab()->webView().widget())) return;
        c.hideQuickOpen();
        c.backToWebView();
        // The search field's being drawable stands for the bar's being open, so a repeated find
        // next goes straight to the search without opening the bar again.
        if (!c.selectedTab()->findController().searchField().is_drawable()) c.selectedTab()->findController().showBar();
        c.selectedTab()->findController().search(backwards);
    };
    add("findNextInPage", [find](WorkspaceController& c) { find(c, false); });
    add("findPreviousInPage", [find](WorkspaceController& c) { find(c, true); });
    addForTab("reloadTab", [](WorkspaceController& c, const std::string& id) { c.reloadTab(id); });
    addForTab("clearCacheAndReloadTab", [](WorkspaceController& c, const std::string& id) {
        if (auto* t = c.tab(id)) c.clearWebsiteDataAndReload(*t, true);
    });
    addForTab("clearAllAndReloadTab", [](WorkspaceController& c, const std::string& id) {
        if (auto* t = c.tab(id)) c.clearWebsiteDataAndReload(*t, false);
    });
    addForTab("togglePictureInPictureTab", [](WorkspaceController& c, const std::string& id) { c.togglePictureInPicture(id); });
    addForTab("toggleMuteTab", [](WorkspaceController& c, const std::string& id) { c.media().toggleMute(id); });
    addForTab("toggleCameraTab", [](WorkspaceController& c, const std::string& id) { c.media().toggleCapture(false, id); });
    addForTab("toggleMicrophoneTab", [](WorkspaceController& c, const std::string& id) { c.media().toggleCapture(true, id); });
    addForTab("toggleVolumeControl", [](WorkspaceController& c, const std::string& id) { c.media().toggleVolumeControl(id); });
    // Comes after the actions above and registers on the same window, so names must not clash
    // between the two methods. It leaves closeTabOrDeletePin alone if that action is already
    // there.
    installTabMenuActions();
    // Keys: the switcher follows the held modifiers, and the select-tab shortcuts come before the page.
    if (auto* qmWindow = dynamic_cast<QMWindow*>(&w)) {
        // These two hooks exist on QMWindow alone. With another window class they stay unset, and
        // the switcher gets no modifier or key events.
        qmWindow->onModifierFlagsChanged = [weak](unsigned flags) {
            if (auto* self = weak.get()) self->modifierFlagsChanged(flags);
        };
        qmWindow->onKeyDown = [weak](guint keyval, Gdk::ModifierType state) {
            if (auto* self = weak.get()) self->tabSwitcherKeyDown(keyval, state);
        };
    }
    // The switcher keeps its place when the window is resized.
    auto relayout = [weak] {
        if (auto* self = weak.get()) self->layoutTabSwitcher();
    };
    // GTK 4 updates the default size as the user resizes the window, so these property changes
    // serve as the resize signal. The handler costs little otherwise, as layoutTabSwitcher returns
    // at once while the switcher is not visible.
    w.property_default_width().signal_changed().connect(relayout);
    w.property_default_height().signal_changed().connect(relayout);
    // The result tells the host view whether the key was taken. With the controller gone it is
    // false, so the key counts as not handled.
    hostView_.onKeyEquivalent = [weak](const HostKeyEvent& event) {
        auto* self = weak.get();
        return self && self->workspaceKeyEquivalent(event);
    };
}

// Falls back in steps: no selected tab gives an empty string, a tab with a url gives that url, and
// a tab without one gives its stored address. Both copyURL and the enabling of actions use this
// text, so they agree on what would be copied.
std::string WorkspaceController::currentAddressText() const {
    if (!selectedTab()) return "";
    return selectedTab()->url().value_or(selectedTab()->address);
}

// Collects the facts about the selected tab and its window into one context, then lets
// isPageActionEnabled decide for each name. Nothing calls back into the window during the
// collecting, so a new rule needs its fact filled in here first. Without a loaded window or a
// selected tab the actions keep the state they had.
void WorkspaceController::validatePageActions() {
    if (!isWindowLoaded() || !selectedTab()) return;
    PageActionContext context;
    auto* view = selectedTab()->webView().view();
    context.isApp = isApp_;
    context.isPopup = isPopup_;
    context.isGeneratedApp = isGeneratedApp();
    // The tab's url and the engine's address are separate facts and need not agree. The find
    // actions above test the engine's one.
    context.selectedTabHasURL = selectedTab()->url().has_value();
    context.webViewHasURL = webkit_web_view_get_uri(view) != nullptr;
    context.webViewHidden = !gtk_widget_get_visible(selectedTab()->webView().widget());
    context.canGoBack = webkit_web_view_can_go_back(view);
    context.canGoForward = webkit_web_view_can_go_forward(view);
    context.isLoading = webkit_web_view_is_loading(view);
    context.isWaitingForConnection = selectedTab()->browser().isWaitingForConnection();
    // GTK has no attached sheets, so a visible modal window that is transient for this one counts
    // as a sheet. printPage uses the same test to refuse a second dialog.
    for (auto* toplevel : Gtk::Window::list_toplevels()) {
        if (toplevel->get_transient_for() == &window() && toplevel->get_modal() && toplevel->get_visible()) context.hasAttachedSheet = true;
    }
    context.currentAddressText = currentAddressText();
    context.hasActiveLayout = true;
    context.isSidebarLayout = true;  // the plain tab list stands beside the page like the sidebar
    // Tabs of the other windows are searched too, because togglePictureInPicture can end a picture
    // that belongs to another window, and the action must be available here for that.
    for (const auto& controller : QMWindowController::openWindowControllers()) {
        auto* workspace = dynamic_cast<WorkspaceController*>(controller.get());
        if (!workspace) continue;
        for (const auto& t : workspace->tabs())
            if (t->pictureInPictureObserver && t->pictureInPictureObserver->isActive()) context.pictureInPictureTabFound = true;
    }
    // This window's tabs are looked at separately, so the answer does not depend on this
    // controller being in the list of open windows.
    for (const auto& t : tabs())
        if (t->pictureInPictureObserver && t->pictureInPictureObserver->isActive()) context.pictureInPictureTabFound = true;
    context.selectedTabHasVideo = selectedTab()->pictureInPictureObserver && selectedTab()->pictureInPictureObserver->hasVideo();
    // A print still running after its dialog has closed counts as a sheet as well. The tab's id
    // stays in the set until the operation finishes, although no modal window is left to be found
    // above.
    if (!pageState_.printingTabIDs.empty() && pageState_.printingTabIDs.count(selectedTab()->id)) context.hasAttachedSheet = true;
    for (const auto& name : validatedPageActions()) {
        // A name that is not installed on this window, or whose action is of another class, gives
        // null here and is skipped.
        auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(window().lookup_action(name));
        if (action) action->set_enabled(isPageActionEnabled(name, context));
    }
}

// MARK: Reload and stop

void WorkspaceController::reloadSelectedTab() {
    // Picks the first case that applies: a pending address, an offline copy, a failed navigation,
    // a recorded load error, and last the engine's own reload.
    if (!selectedTab()) return;
    auto& tab = *selectedTab();
    // A tab with a pending address has that address loaded instead of a reload, and the
    // presentation is refreshed because the tab's state has changed.
    if (tab.pendingURL) {
        loadPendingURL(tab);
        refreshPresentation(true);
        return;
    }
    // Reloading an app's offline copy tries the entry address again.
    if (showingOfflineCopy(tab)) {
        offlineCopy().addressLoaded(tab.id);
        // Without an opened item, or when the item has no entry address, control falls through to
        // the ordinary reload below.
        if (tab.openedItem) {
            if (auto entry = offline_copy::entryAddress(*tab.openedItem)) {
                tab.browser().load(entry->str());
                return;
            }
        }
    }
    // The failed address is loaded by name, because the engine's reload acts on the page the view
    // holds and not on the address that failed to arrive.
    const auto& failed = tab.browser().failedNavigationURL();
    if (failed) tab.browser().load(*failed);
    else if (tab.loadError && tab.url()) tab.browser().load(*tab.url());
    else webkit_web_view_reload(tab.webView().view());
}

// The selected tab is handed to reloadSelectedTab, which also deals with an offline copy. For a
// background tab the order is the same otherwise: pending address, failed navigation, load error,
// engine reload.
void WorkspaceController::reloadTab(const std::string& id) {
    auto* target = tab(id);
    if (!target) return;
    if (target == selectedTab()) return reloadSelectedTab();
    if (target->pendingURL) {
        loadPendingURL(*target);
        refreshPresentation(true);
        return;
    }
    const auto& failed = target->browser().failedNavigationURL();
    if (failed) target->browser().load(*failed);
    else if (target->loadError && target->url()) target->browser().load(*target->url());
    else webkit_web_view_reload(target->webView().view());
}

// Clears data for the tab's page and passes on the address to load when the last load failed. For
// example, with a failed navigation the target is that address; with just a load error it is the
// tab's url; with neither it stays empty and clearWebsiteData gets no address.
void WorkspaceController::clearWebsiteDataAndReload(WorkspaceTab& tab, bool cachesOnly) {
    if (tab.pendingURL) {
        auto* browser = &tab.browser();
        // For a pending address the clearing is passed along as a callback that receives the url.
        // It holds a plain pointer to the tab's browser, so it has to run while the tab exists.
        loadPendingURL(tab, [browser, cachesOnly](const std::string& url) { browser->clearWebsiteData(cachesOnly, url); });
        refreshPresentation(true);
        return;
    }
    std::optional<std::string> target = tab.browser().failedNavigationURL();
    // Runs just when no failed navigation was recorded, so the failed address wins over the tab's
    // url.
    if (!target && tab.loadError) target = tab.url();
    tab.browser().clearWebsiteData(cachesOnly, target);
}

void WorkspaceController::stopPageLoading() {
    if (!selectedTab()) return;
    auto& tab = *selectedTab();
    tab.browser().recovery().reset();
    webkit_web_view_stop_loading(tab.webView().view());
    // A tab that still records a load error has the error shown again once loading has stopped.
    if (tab.loadError) showLoadError(*tab.loadError, tab);
    // Stopping changes the loading state that the context reads, so the actions are validated
    // again.
    validatePageActions();
}

// MARK: Zoom

void WorkspaceController::zoomIn() {
    // The current level is read from the engine each time and no copy is kept here, so a level set
    // elsewhere is the starting point for the next step.
    if (auto* view = webView()) webkit_web_view_set_zoom_level(view, zoomedIn(webkit_web_view_get_zoom_level(view)));
}

void WorkspaceController::zoomOut() {
    if (auto* view = webView()) webkit_web_view_set_zoom_level(view, zoomedOut(webkit_web_view_get_zoom_level(view)));
}

void WorkspaceController::resetZoom() {
    // The engine has one zoom level; there is no separate pinch magnification to reset.
    if (auto* view = webView()) webkit_web_view_set_zoom_level(view, 1.0);
}

// MARK: Print

void WorkspaceController::printPage() {
    backToWebView();
    if (!selectedTab()) return;
    // The id is copied because the tab may be closed while the dialog's loop runs; a reference to
    // the tab could not be used afterwards.
    const std::string id = selectedTab()->id;
    if (pageState_.printingTabIDs.count(id)) return;  // a print of this tab runs
    for (auto* toplevel : Gtk::Window::list_toplevels())
        if (toplevel->get_transient_for() == &window() && toplevel->get_modal() && toplevel->get_visible()) return;
    auto* operation = webkit_print_operation_new(selectedTab()->webView().view());
    // What the finished handler needs, on the heap because printing can go on after printPage has
    // returned. The weak reference lets the print outlive the controller.
    struct Running {
        WeakRef<WorkspaceController> controller;
        std::string id;
    };
    // The plus turns the captureless lambda into a plain function pointer, which a C signal needs.
    // Everything it uses must therefore come through the data argument.
    auto done = +[](WebKitPrintOperation*, gpointer data) {
        auto* running = static_cast<Running*>(data);
        if (auto* self = running->controller.get()) {
            self->pageState_.printingTabIDs.erase(running->id);
            self->validatePageActions();
        }
    };
    auto* running = new Running{anchor_.ref(), id};
    // The signal connection owns the Running object and its destroy notify deletes it when the
    // connection goes away. Deleting it in the handler too would free it twice.
    g_signal_connect_data(operation, "finished", G_CALLBACK(done), running,
                          [](gpointer data, GClosure*) { delete static_cast<Running*>(data); }, GConnectFlags(0));
    // Marked before the dialog opens, since the dialog's loop lets other actions run; a second
    // print of this tab then returns early, and validation sees the print at once.
    pageState_.printingTabIDs.insert(id);
    validatePageActions();
    auto weak = anchor_.ref();
    // Closed from the keyboard or the window manager, the print dialog answers Cancel and stays for the
    // engine to destroy; closed outright it would be destroyed twice.
    auto* toplevels = gtk_window_get_toplevels();
    // The dialog is created inside the blocking call below, so it is caught as it joins the list
    // of toplevels. Just the added range is examined: position 2 with one added window looks at
    // index 2.
    const auto watch = g_signal_connect(toplevels, "items-changed", G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer) {
        // The type is looked up by name and is 0 until GTK has registered it. The loop condition
        // then ends at once, as no such dialog can exist yet.
        const GType printDialog = g_type_from_name("GtkPrintUnixDialog");
        for (guint i = position; printDialog && i < position + added; ++i) {
            auto* item = g_list_model_get_item(list, i);
            if (G_TYPE_CHECK_INSTANCE_TYPE(item, printDialog))
                g_signal_connect(item, "close-request", G_CALLBACK(+[](GtkWindow* dialog, gpointer) -> gboolean {
                    // GtkDialog is deprecated in newer GTK 4, so the warnings are silenced around
                    // this one call. Returning TRUE afterwards stops GTK's own closing of the
                    // window.
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                    G_GNUC_END_IGNORE_DEPRECATIONS
                    return TRUE;
                }), nullptr);
            // g_list_model_get_item returns a new reference, which is dropped for each item
            // whether or not it was the print dialog.
            g_object_unref(item);
        }
    }), nullptr);
    const auto response = webkit_print_operation_run_dialog(operation, GTK_WINDOW(window().gobj()));
    // The handler sits on a list shared by the whole application, so it is removed as soon as the
    // dialog has returned; otherwise one more would be left behind with each print.
    g_signal_handler_disconnect(toplevels, watch);
    g_object_unref(operation);
    // The dialog runs its own loop: the window may be gone now. A cancelled dialog never finishes.
    auto* self = weak.get();
    // Uses self and not this, which may be dangling by now. For a response other than cancel the
    // id stays in the set, and the finished handler removes it.
    if (!self || response != WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) return;
    self->pageState_.printingTabIDs.erase(id);
    self->validatePageActions();
}

// MARK: Inspector and source

void WorkspaceController::toggleWebInspector() {
    // An app window does not offer the inspector, even if the action is sent.
    if (isApp_) return;
    if (auto* view = webView()) private_webkit::toggleConsole(view);
}

void WorkspaceController::toggleRawViewMode() {
    // Works as a switch on the source window's visibility: a visible one is hidden, otherwise a
    // new one is built from the selected tab as it is now.
    if (isApp_ || !selectedTab()) return;
    if (pageState_.sourceWindow && pageState_.sourceWindow->get_visible()) return backToWebView();
    // The assignment destroys a hidden window left from before, so the new one starts with fresh
    // contents and the handlers below are connected once per window.
    pageState_.sourceWindow = std::make_unique<PageSourceWindow>(sourceRequest(*selectedTab()));
    auto& sourceWindow = *pageState_.sourceWindow;
    sourceWindow.set_transient_for(window());
    // One of the application's windows, so that its shortcuts reach it: Close Tab or Window closes it.
    if (auto* application = g_application_get_default(); application && GTK_IS_APPLICATION(application))
        gtk_window_set_application(sourceWindow.gobj(), GTK_APPLICATION(application));
    auto weak = anchor_.ref();
    // Toggle Source Code from the source window itself goes back to the page.
    auto actions = Gio::SimpleActionGroup::create();
    for (const char* name : {"toggleRawViewMode", "backToWebView"}) {
        actions->add_action(name, [weak] {
            if (auto* self = weak.get()) self->backToWebView();
        });
    }
    // The group takes the prefix win, so the same action names that reach the browser window
    // resolve to these handlers while the source window has the focus.
    sourceWindow.insert_action_group("win", actions);
    // Connected ahead of the default handler, which is the meaning of the false below. Returning
    // true then keeps GTK from destroying a window that the unique pointer owns.
    sourceWindow.signal_close_request().connect(
        [weak] {
            // Hidden, not destroyed, inside its own handler; the next toggle replaces it.
            if (auto* self = weak.get()) self->pageState_.sourceWindow->set_visible(false);
            return true;
        },
        false);
    sourceWindow.present();
}

// May be called at any time, as it does nothing before the first source window exists. Printing,
// finding and revealing a tab rely on that.
void WorkspaceController::backToWebView() {
    if (pageState_.sourceWindow) pageState_.sourceWindow->set_visible(false);
}

PageSourceRequest WorkspaceController::sourceRequest(const WorkspaceTab& tab) const {
    return {tab.url().value_or(tab.address), tab.status, tab.headers, tab.source, tab.bodyWithoutHTML};
}

void WorkspaceController::updateSourceView(const WorkspaceTab& tab) {
    // Changes of background tabs are ignored. A hidden window needs no update either, since the
    // next toggle builds a new one.
    if (&tab != selectedTab() || !pageState_.sourceWindow || !pageState_.sourceWindow->get_visible()) return;
    pageState_.sourceWindow->update(sourceRequest(tab));
}

// MARK: Copy

void WorkspaceController::copyURL() { window().get_clipboard()->set_text(currentAddressText()); }

// MARK: Picture in picture

void WorkspaceController::togglePictureInPicture() {
    // An active picture anywhere comes first: its tab is revealed in its own window and the
    // picture is toggled there. The selected tab is reached just when no tab has an active one.
    for (const auto& controller : QMWindowController::openWindowControllers()) {
        auto* workspace = dynamic_cast<WorkspaceController*>(controller.get());
        if (!workspace) continue;
        for (const auto& t : workspace->tabs()) {
            if (t->pictureInPictureObserver && t->pictureInPictureObserver->isActive()) {
                workspace->revealTab(*t);
                t->pictureInPictureObserver->toggle();
                return;
            }
        }
    }
    for (const auto& t : tabs()) {
        if (t->pictureInPictureObserver && t->pictureInPictureObserver->isActive()) {
            revealTab(*t);
            t->pictureInPictureObserver->toggle();
            return;
        }
    }
    // Without a tab or an observer there is nothing to toggle, and the bell tells the user so.
    if (!selectedTab() || !selectedTab()->pictureInPictureObserver) return window().error_bell();
    selectedTab()->pictureInPictureObserver->toggle();
}

// Acts on the named tab alone and does not search for a picture active elsewhere, unlike the
// version without an id.
void WorkspaceController::togglePictureInPicture(const std::string& tabID) {
    auto* target = tab(tabID);
    if (!target) return;
    if (!target->pictureInPictureObserver) return window().error_bell();
    // Asked before the toggle, as the toggle changes the very state being tested. The tab is
    // brought forward when its picture is about to end.
    if (target->pictureInPictureObserver->isActive()) revealTab(*target);
    target->pictureInPictureObserver->toggle();
}

// Selects the tab, puts the source window away so that the page is not covered, and then raises
// the window, which may not be the one the user is in.
void WorkspaceController::revealTab(WorkspaceTab& tab) {
    selectTab(tab);
    backToWebView();
    window().present();
}

}  // namespace quenmar
