/*
 * Turns the signals of one web view into navigation decisions, life cycle reports and context menu
 * entries. A navigation passes decidePolicy and decideNavigation, which notes its address and
 * announces it to the recovery, then decideResponse and loadChanged; a load that breaks off goes
 * through loadFailed to fail. The static signal handlers receive the controller as their data
 * pointer and hand the work to its methods. The requested address, the failed address and the last
 * error are shared by these steps, so their order matters. Work that runs after a handler has
 * returned is bound through anchor_, which the destructor cuts first.
 */
#include "web/gtk/BrowserController.h"

#include <gio/gio.h>
#include <gtkmm.h>
#include <libsoup/soup.h>

#include "base/BrowserSettings.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "foundation/Url.h"
#include "web/DocumentGate.h"
#include "web/WebTexts.h"
#include "web/gtk/DownloadsBridge.h"

namespace quenmar {
namespace {

// A menu item that runs a callback.
WebKitContextMenuItem* callbackItem(const std::string& label, std::function<void()> callback) {
    // The menu keeps its actions by name: items sharing one would all run the last.
    static unsigned serial = 0;
    GSimpleAction* action = g_simple_action_new(("quenmar-context-item-" + std::to_string(++serial)).c_str(), nullptr);
    // The heap copy belongs to the signal connection: its destroy notify deletes it when the
    // handler goes, at the latest with the action.
    auto* stored = new std::function<void()>(std::move(callback));
    g_signal_connect_data(
        action, "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
        stored, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    auto* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
    // The menu item holds its own reference to the action, so the one from its creation is given
    // up here.
    g_object_unref(action);
    return item;
}

}  // namespace

BrowserController::BrowserController(QMWebView& webView)
    : webView_(webView),
      certificateExceptions_(BrowserSettings::shared().storage()),
      permissionGate_(BrowserPermissions(BrowserSettings::shared().storage())) {
    recovery_ = std::make_unique<BrowserNavigationRecovery>(BrowserNetworkMonitor::shared(),
                                                             BrowserNavigationRecovery::standardRetryDelays());
    // A retry does not go through load(), which would reset the recovery and clear the failed
    // address that is to stay visible until the retry commits.
    recovery_->retry = anchor_.ref().bind([](BrowserController& self, const UrlRequest& request) {
        if (!request.url) return;
        // Straight into the view: the recovery recognises its own navigation.
        webkit_web_view_load_uri(self.webView_.view(), request.url->str().c_str());
    });
    connect("decide-policy", G_CALLBACK(decidePolicy));
    connect("load-changed", G_CALLBACK(loadChanged));
    connect("load-failed", G_CALLBACK(loadFailed));
    connect("load-failed-with-tls-errors", G_CALLBACK(loadFailedWithTLSErrors));
    connect("create", G_CALLBACK(create));
    connect("close", G_CALLBACK(close));
    connect("script-dialog", G_CALLBACK(scriptDialog));
    connect("permission-request", G_CALLBACK(permissionRequest));
    connect("authenticate", G_CALLBACK(authenticate));
    connect("run-file-chooser", G_CALLBACK(runFileChooser));
    connect("print", G_CALLBACK(print));
    connect("web-process-terminated", G_CALLBACK(webProcessTerminated));
    connect("leave-fullscreen", G_CALLBACK(leaveFullscreen));
    webView_.onContextMenu = [this](WebKitContextMenu* menu, WebKitHitTestResult* hit) { adjustContextMenu(menu, hit); };
    permissionObserver_ = NotificationCenter::defaultCenter().addObserver(
        kBrowserPermissionsDidChange, [this](const Notification&) { stopWithdrawnCaptures(); });
}

// The anchor is cut before anything else is taken down, so that idle calls, retries and menu
// callbacks bound to it do not reach a half-destroyed controller.
BrowserController::~BrowserController() {
    anchor_.cut();
    // The page's dialog goes with it.
    withdrawPageDialog();
    // The view is held by reference only and may live on, and its hook captures a bare this, so it
    // has to be cleared.
    webView_.onContextMenu = nullptr;
}

// Callers need no null check: without an owner's delegate a shared instance of the base class
// answers, so createWindow gives null and the questions about tabs give false.
BrowserPageDelegate& BrowserController::delegate() {
    static BrowserPageDelegate none;
    return delegate_ ? *delegate_ : none;
}

GtkWindow* BrowserController::window() const {
    auto* root = gtk_widget_get_root(webView_.widget());
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

const void* BrowserController::dialogParent(GtkWindow* window) {
    // The cast to Gtk::Window* fixes which address becomes the void pointer. The wrapper classes
    // use virtual inheritance, so a pointer to another base may differ, and a reader must cast
    // back to exactly this type.
    return window ? static_cast<Gtk::Window*>(Glib::wrap(window)) : nullptr;
}

void BrowserController::connect(const char* signal, GCallback callback) {
    // The handler gets a bare this, so the connection must not outlast the controller; the view
    // and the handler id are kept together in connections_ for that.
    connections_.emplace_back(webView_.view(), g_signal_connect(webView_.view(), signal, callback, this));
}

// Starts a load the browser itself asks for. The requested address has to be set before WebKit is
// called, because decideNavigation compares against it to recognise the tab's own load, and fail()
// falls back on it. An address that Url::parse rejects still goes to WebKit, but is not announced
// to the recovery.
void BrowserController::load(const std::string& url) {
    recovery_->reset();
    if (auto parsed = Url::parse(url)) recovery_->beginNavigation(UrlRequest::get(*parsed), false);
    failedNavigationURL_.reset();
    requestedNavigationURL_ = url;
    // File pages may read their own folder; WebKitGTK grants file access to local pages by itself.
    webkit_web_view_load_uri(webView_.view(), url.c_str());
}

std::optional<std::string> BrowserController::topLevelOriginKey() const {
    auto uri = webView_.uri();
    return uri ? BrowserPermissions::originKey(*uri) : std::nullopt;
}

// MARK: Navigation policy

gboolean BrowserController::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    // TRUE tells WebKit that the decision is settled here, either at once or, for a response held
    // at the gate, later. FALSE leaves other kinds to WebKit's default handling.
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        controller->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        controller->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        controller->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        return TRUE;
    default: return FALSE;
    }
}

// Gathers the facts of the navigation, lets decideNavigationAction choose, and carries the choice
// out. A case that returns has settled the decision itself; one that breaks reaches the common
// end, where the navigation is recorded and allowed.
void BrowserController::decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    auto* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    NavigationActionFacts facts;
    // A missing or empty address leaves url unset. The branches below that dereference it rely on
    // decideNavigationAction choosing them only when there is an address.
    if (uri && *uri) facts.url = uri;
    // WebKitGTK does not say which frame a navigation targets; a request for a new window has none.
    facts.targetsMainFrame = !newWindow;
    facts.linkActivated = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // GDK numbers the middle mouse button 2; Control stands in for the command key.
    facts.middleButton = webkit_navigation_action_get_mouse_button(action) == 2;
    facts.commandModifier = (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK) != 0;
    auto result = decideNavigationAction(facts);
    auto* policy = WEBKIT_POLICY_DECISION(decision);
    switch (result.kind) {
    case NavigationActionKind::cancel: webkit_policy_decision_ignore(policy); return;
    case NavigationActionKind::externalApplication:
        webkit_policy_decision_ignore(policy);
        askExternalApplication(*facts.url);
        return;
    case NavigationActionKind::loopbackRewrite:
        // Links and forms are rewritten by the page script in every frame; here only the tab's own loads,
        // since subframe navigations cannot be told apart.
        if (facts.url == requestedNavigationURL_ || webkit_navigation_action_is_redirect(action)) {
            webkit_policy_decision_ignore(policy);
            // The new load waits for the idle loop, so that it does not start inside the policy
            // handler of the navigation just dropped. load() then makes the rewritten address the
            // requested one.
            Glib::signal_idle().connect_once(
                anchor_.ref().bind([url = result.rewrittenURL](BrowserController& self) { self.load(url); }));
            return;
        }
        break;
    case NavigationActionKind::restrictedPort:
        webkit_policy_decision_ignore(policy);
        // This branch returns before the common end, so the address is recorded here.
        requestedNavigationURL_ = facts.url;
        // Ignoring the decision does not tell the owner why the page stays away, so the error is
        // raised through fail(), once the policy handler has returned.
        Glib::signal_idle().connect_once(anchor_.ref().bind([url = *facts.url](BrowserController& self) {
            self.fail(PageLoadError{error_domain::webKit, webkit_error::cannotUseRestrictedPort,
                                    QM_TR("Not allowed to use restricted network port", "Page loading error"), url,
                                    std::nullopt});
        }));
        return;
    case NavigationActionKind::download: webkit_policy_decision_download(policy); return;
    case NavigationActionKind::openLink: {
        // The owner may refuse either step: a refused background tab falls through to the new
        // page, and if that is refused too, the decision is used as it stands. An ordinary link
        // then loads in this view, while a new-window request goes on to create().
        if (result.tryBackgroundTab && delegate().openBackgroundTab(*facts.url)) {
            webkit_policy_decision_ignore(policy);
            return;
        }
        if (result.tryNewPage) {
            NewPageRequest page{webView_.siblingConfiguration(), std::nullopt, std::nullopt};
            if (auto* view = delegate().createWindow(page)) {
                webkit_policy_decision_ignore(policy);
                webkit_web_view_load_request(view, request);
                return;
            }
        }
        break;
    }
    case NavigationActionKind::allow: break;
    }
    // A request for a new window does not navigate this view, so it must not replace the requested
    // address or what the recovery tracks.
    if (!newWindow && facts.url) {
        requestedNavigationURL_ = facts.url;
        if (auto parsed = Url::parse(*facts.url)) {
            UrlRequest tracked = UrlRequest::get(*parsed);
            // WebKit gives no method for a request that is not HTTP; the GET set by
            // UrlRequest::get then stays.
            if (const char* method = webkit_uri_request_get_http_method(request)) tracked.method = method;
            auto type = webkit_navigation_action_get_navigation_type(action);
            // The second argument is true for form submissions and resubmissions alone; links,
            // reloads and history moves pass false, as load() does.
            recovery_->beginNavigation(tracked, type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                                                    type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED);
        }
    }
    webkit_policy_decision_use(policy);
}

void BrowserController::decideResponse(WebKitResponsePolicyDecision* decision) {
    auto* response = webkit_response_policy_decision_get_response(decision);
    std::string disposition;
    // Only HTTP responses have headers; for others the disposition stays empty.
    if (auto* headers = webkit_uri_response_get_http_headers(response)) {
        if (const char* value = soup_message_headers_get_one(headers, "Content-Disposition")) disposition = value;
    }
    // Downloads are settled before the gate is looked at, so a closed gate holds back only main
    // documents that are to be shown.
    if (responseIsDownload(webkit_response_policy_decision_is_mime_type_supported(decision), disposition)) {
        webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    const bool mainDocument = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    if (mainDocument && !DocumentGate::shared().isOpen()) {
        // Decided again once the gate opens; a decision dropped with its tab lets WebKit go on by itself.
        auto held = GObjectPtr<WebKitPolicyDecision>::retain(WEBKIT_POLICY_DECISION(decision));
        // Without the extra reference the decision would end with the signal, and WebKit would go
        // on before the gate opens. The second run repeats every check from the start.
        DocumentGate::shared().whenOpen(anchor_.ref().bind([held](BrowserController& self) {
            self.decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(held.get()));
        }));
        return;
    }
    // The report comes after the gate, so a held response is not reported before it is let
    // through.
    if (mainDocument) delegate().pageDidReceiveResponse(response);
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
}

// MARK: Life cycle

void BrowserController::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    // lastError_ ties the events together: a start clears it, fail() sets it, and the finish that
    // follows a failure is recognised by it and not reported as success.
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        // The page is left: its dialog goes.
        controller->withdrawPageDialog();
        // The load that starts now takes the place of a retry still waiting for its time.
        controller->recovery_->cancelScheduledRetry();
        controller->recovery_->clearPendingRequests();
        // An automatic retry keeps showing the failed address until it commits.
        if (!controller->recovery_->isAutomaticNavigation()) controller->failedNavigationURL_.reset();
        controller->lastError_.reset();
        controller->failedCertificate_.reset();
        controller->delegate().pageDidStart();
        break;
    case WEBKIT_LOAD_COMMITTED:
        controller->dialogSeries_.pageChanged();
        // A commit means that content has arrived, so the recovery starts afresh and the failed
        // address, kept until now during a retry, is dropped.
        controller->recovery_->reset();
        controller->failedNavigationURL_.reset();
        controller->permissionGate_.didCommit(controller->topLevelOriginKey());
        // When the check has stopped the page, the owner does not hear of a commit.
        if (!controller->checkCommittedCertificate()) break;
        controller->delegate().pageDidCommit();
        break;
    case WEBKIT_LOAD_FINISHED:
        // WebKitGTK also ends failed loads with this event.
        if (controller->lastError_) break;
        controller->recovery_->reset();
        controller->delegate().pageDidFinish();
        break;
    default: break;
    }
}

gboolean BrowserController::loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    auto classified = classifyLoadError(g_quark_to_string(error->domain), error->code, error->message);
    // A cancelled load, for example one replaced by another navigation, is no failure to show.
    // TRUE here and below keeps WebKit from putting up its own error page.
    if (classified.code == url_error::cancelled && classified.domain == error_domain::url) return TRUE;
    // Turning a response into a download also ends the page load with an interruption, which must
    // not replace the current page with an error.
    if (classified.is(error_domain::webKit, webkit_error::frameLoadInterruptedByPolicyChange) ||
        classified.is(error_domain::webKit, webkit_error::pluginWillHandleLoad))
        return TRUE;
    if (uri && *uri) classified.failingURL = uri;
    controller->fail(std::move(classified));
    return TRUE;
}

// The failing address is taken from the error, else from the last request, else from the view. All
// state is set and the recovery informed before the delegate is called, so that an owner asking
// for lastError() or isWaitingForConnection() from pageDidFail gets answers about this failure.
void BrowserController::fail(PageLoadError error) {
    if (!error.failingURL) error.failingURL = requestedNavigationURL_ ? requestedNavigationURL_ : webView_.uri();
    failedNavigationURL_ = error.failingURL;
    lastError_ = error;
    recovery_->recordFailure(error);
    delegate().pageDidFail(error);
}
void BrowserController::webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    // The lost process does not go through fail(), so it is not recorded as a failure with the
    // recovery, whose state is reset instead.
    controller->recovery_->reset();
    controller->delegate().pageDidFail(webContentProcessTerminatedError());
}

void BrowserController::leaveFullscreen(WebKitWebView*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    controller->delegate().pageWillReturnVideo();
}

// MARK: New pages and context menu

GtkWidget* BrowserController::create(WebKitWebView*, WebKitNavigationAction*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    // The last field is true because the page itself asks, and its window size is not known yet.
    // WebKit loads the address into the returned view, so nothing is loaded here; null refuses the
    // window.
    NewPageRequest request{controller->webView_.siblingConfiguration(), std::nullopt, std::nullopt, true};
    auto* view = controller->openNewPage(request);
    return view ? GTK_WIDGET(view) : nullptr;
}

WebKitWebView* BrowserController::openNewPage(const NewPageRequest& request) {
    return delegate().createWindow(request);
}

void BrowserController::close(WebKitWebView*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    controller->delegate().pageDidClose();
}

// Tries the place the user chose and falls back to a new page when the owner refuses it. The
// private tab is the exception: it returns whatever the owner answers, so a link meant to be
// private does not end up in an ordinary page.
void BrowserController::openFromContextMenu(const std::string& url, ContextMenuDestination destination) {
    switch (newWindowRoute(destination)) {
    case NewWindowRoute::privateTab:
        delegate().openPrivateTab(url);
        return;
    case NewWindowRoute::backgroundTabThenPage:
        if (delegate().openBackgroundTab(url)) return;
        break;
    case NewWindowRoute::separateWindowThenPage:
        if (auto* view = delegate().createSeparateWindow(webView_.siblingConfiguration())) {
            webkit_web_view_load_uri(view, url.c_str());
            return;
        }
        break;
    case NewWindowRoute::page: break;
    }
    // If the owner refuses the page as well, nothing opens.
    if (auto* view = openNewPage({webView_.siblingConfiguration(), std::nullopt, std::nullopt}))
        webkit_web_view_load_uri(view, url.c_str());
}

void BrowserController::adjustContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    // Items to drop are collected and removed after the walk, so that removals do not shift
    // positions while new items are being inserted.
    std::vector<WebKitContextMenuItem*> remove;
    // The copy keeps the walk independent of insertions into the live list. It is shallow: the
    // items still belong to the menu, and g_list_free below frees the list nodes alone.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    int index = 0;
    for (GList* node = items; node; node = node->next, ++index) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        auto action = webkit_context_menu_item_get_stock_action(item);
        if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK) {
            remove.push_back(item);
            continue;
        }
        bool link = action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW;
        bool image = action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW;
        if (!link && !image) continue;
        const char* target = link ? webkit_hit_test_result_get_link_uri(hit) : webkit_hit_test_result_get_image_uri(hit);
        // Without an address there is nothing to open, and WebKit's own item stays.
        if (!target) continue;
        // The string belongs to the hit test result, while the callbacks run later, so they carry
        // their own copy.
        std::string url = target;
        auto route = [weak = anchor_.ref(), url](ContextMenuDestination destination) {
            return weak.bind([url, destination](BrowserController& self) { self.openFromContextMenu(url, destination); });
        };
        // The engine's own item opens a separate window through us.
        auto* window = callbackItem(link ? QM_TR("Open Link in New Window", "Browser dialogs and context menus")
                                         : QM_TR("Open Image in New Window", "Browser dialogs and context menus"),
                                    route(ContextMenuDestination::window));
        webkit_context_menu_insert(menu, window, index);
        remove.push_back(item);
        // Each tab item is inserted in front of the window item and pushes it down. For a link at
        // position 1 the tab lands at 1, the private tab at 2 and the window item moves to 3; an
        // image gets no private item, so its window item ends at 2.
        int at = index;
        if (delegate().allowsNewTabs()) {
            webkit_context_menu_insert(menu,
                                       callbackItem(link ? QM_TR("Open Link in New Tab", "Browser dialogs and context menus")
                                                         : QM_TR("Open Image in New Tab", "Browser dialogs and context menus"),
                                                    route(ContextMenuDestination::tab)),
                                       at++);
            if (link) {
                webkit_context_menu_insert(
                    menu,
                    callbackItem(QM_TR("Open Link in New Private Tab", "Browser dialogs and context menus"),
                                 route(ContextMenuDestination::privateTab)),
                    at++);
            }
        }
        index = at;
    }
    g_list_free(items);
    for (auto* item : remove) webkit_context_menu_remove(menu, item);
}

}  // namespace quenmar
