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

std::string certificateDER(GTlsCertificate* certificate) {
    if (!certificate) return {};
    GByteArray* bytes = nullptr;
    g_object_get(certificate, "certificate", &bytes, nullptr);
    if (!bytes) return {};
    std::string der(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_byte_array_unref(bytes);
    return der;
}

std::optional<std::string> digestOf(GTlsCertificate* certificate) {
    return BrowserCertificateExceptions::certificateDigest(certificateDER(certificate));
}

// A menu item that runs a callback.
WebKitContextMenuItem* callbackItem(const std::string& label, std::function<void()> callback) {
    // The menu keeps its actions by name: items sharing one would all run the last.
    static unsigned serial = 0;
    GSimpleAction* action = g_simple_action_new(("quenmar-context-item-" + std::to_string(++serial)).c_str(), nullptr);
    auto* stored = new std::function<void()>(std::move(callback));
    g_signal_connect_data(
        action, "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
        stored, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    auto* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
    g_object_unref(action);
    return item;
}

// Dialog requests name their parent as the Gtk::Window wrapping the page's window.
const void* parentOf(GtkWindow* window) { return window ? static_cast<Gtk::Window*>(Glib::wrap(window)) : nullptr; }

}  // namespace

BrowserController::BrowserController(QMWebView& webView)
    : webView_(webView),
      certificateExceptions_(BrowserSettings::shared().storage()),
      permissionGate_(BrowserPermissions(BrowserSettings::shared().storage())) {
    recovery_ = std::make_unique<BrowserNavigationRecovery>(BrowserNetworkMonitor::shared(),
                                                             BrowserNavigationRecovery::standardRetryDelays());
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

BrowserController::~BrowserController() {
    anchor_.cut();
    webView_.onContextMenu = nullptr;
}

void BrowserController::clearOwnerCallbacks() {
    createWindow = nullptr;
    createSeparateWindow = nullptr;
    openBackgroundTab = openPrivateTab = openOutsideExtension = nullptr;
    allowsNewTabs = [] { return false; };
    didReceiveResponse = nullptr;
    didStart = didCommit = didFinish = didClose = willPresentDialog = willReturnVideoToPage = nullptr;
    didFail = nullptr;
}

void BrowserController::connect(const char* signal, GCallback callback) {
    connections_.emplace_back(webView_.view(), g_signal_connect(webView_.view(), signal, callback, this));
}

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

void BrowserController::decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    auto* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    NavigationActionFacts facts;
    if (uri && *uri) facts.url = uri;
    // WebKitGTK does not say which frame a navigation targets; a request for a new window has none.
    facts.targetsMainFrame = !newWindow;
    facts.linkActivated = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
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
            Glib::signal_idle().connect_once(
                anchor_.ref().bind([url = result.rewrittenURL](BrowserController& self) { self.load(url); }));
            return;
        }
        break;
    case NavigationActionKind::restrictedPort:
        webkit_policy_decision_ignore(policy);
        requestedNavigationURL_ = facts.url;
        Glib::signal_idle().connect_once(anchor_.ref().bind([url = *facts.url](BrowserController& self) {
            self.fail(PageLoadError{error_domain::webKit, webkit_error::cannotUseRestrictedPort,
                                    QM_TR("Not allowed to use restricted network port", "Page loading error"), url,
                                    std::nullopt});
        }));
        return;
    case NavigationActionKind::download: webkit_policy_decision_download(policy); return;
    case NavigationActionKind::openLink: {
        if (result.tryBackgroundTab && openBackgroundTab && openBackgroundTab(*facts.url)) {
            webkit_policy_decision_ignore(policy);
            return;
        }
        if (result.tryNewPage && createWindow) {
            NewPageRequest page{webView_.siblingConfiguration(), std::nullopt, std::nullopt};
            if (auto* view = createWindow(page)) {
                webkit_policy_decision_ignore(policy);
                webkit_web_view_load_request(view, request);
                return;
            }
        }
        break;
    }
    case NavigationActionKind::allow: break;
    }
    if (!newWindow && facts.url) {
        requestedNavigationURL_ = facts.url;
        if (auto parsed = Url::parse(*facts.url)) {
            UrlRequest tracked = UrlRequest::get(*parsed);
            if (const char* method = webkit_uri_request_get_http_method(request)) tracked.method = method;
            auto type = webkit_navigation_action_get_navigation_type(action);
            recovery_->beginNavigation(tracked, type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                                                    type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED);
        }
    }
    webkit_policy_decision_use(policy);
}

void BrowserController::decideResponse(WebKitResponsePolicyDecision* decision) {
    auto* response = webkit_response_policy_decision_get_response(decision);
    std::string disposition;
    if (auto* headers = webkit_uri_response_get_http_headers(response)) {
        if (const char* value = soup_message_headers_get_one(headers, "Content-Disposition")) disposition = value;
    }
    if (responseIsDownload(webkit_response_policy_decision_is_mime_type_supported(decision), disposition)) {
        webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    const bool mainDocument = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    if (mainDocument && !DocumentGate::shared().isOpen()) {
        // Decided again once the gate opens; a decision dropped with its tab lets WebKit go on by itself.
        auto held = GObjectPtr<WebKitPolicyDecision>::retain(WEBKIT_POLICY_DECISION(decision));
        DocumentGate::shared().whenOpen(anchor_.ref().bind([held](BrowserController& self) {
            self.decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(held.get()));
        }));
        return;
    }
    if (mainDocument && didReceiveResponse) didReceiveResponse(response);
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
}

void BrowserController::askExternalApplication(const std::string& url) {
    auto parsed = Url::parse(url);
    std::string scheme = parsed ? parsed->scheme() : url.substr(0, url.find(':'));
    GAppInfo* application = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!application) return;
    g_object_unref(application);
    std::optional<std::string> host;
    if (auto current = webView_.uri()) {
        if (auto page = Url::parse(*current); page && !page->host().empty()) host = page->host();
    }
    auto texts = externalApplicationPrompt(host, scheme);
    if (willPresentDialog) willPresentDialog();
    auto* parent = window();
    if (!parent) return;
    AlertRequest alert;
    alert.title = texts.title;
    alert.detail = texts.detail;
    alert.buttons = {QM_TR("Open", "Browser dialogs and context menus"), QM_TR("Cancel", "Browser dialogs and context menus")};
    alert.parent = parentOf(parent);
    Dialogs::shared().showAlert(alert, [url](int button) {
        if (button == 0) g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
    });
}

// MARK: Life cycle

void BrowserController::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        controller->recovery_->cancelScheduledRetry();
        controller->recovery_->clearPendingRequests();
        // An automatic retry keeps showing the failed address until it commits.
        if (!controller->recovery_->isAutomaticNavigation()) controller->failedNavigationURL_.reset();
        controller->lastError_.reset();
        controller->failedCertificate_.reset();
        if (controller->didStart) controller->didStart();
        break;
    case WEBKIT_LOAD_COMMITTED:
        controller->recovery_->reset();
        controller->failedNavigationURL_.reset();
        controller->permissionGate_.didCommit(controller->topLevelOriginKey());
        if (!controller->checkCommittedCertificate()) break;
        if (controller->didCommit) controller->didCommit();
        break;
    case WEBKIT_LOAD_FINISHED:
        // WebKitGTK also ends failed loads with this event.
        if (controller->lastError_) break;
        controller->recovery_->reset();
        if (controller->didFinish) controller->didFinish();
        break;
    default: break;
    }
}

gboolean BrowserController::loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    auto classified = classifyLoadError(g_quark_to_string(error->domain), error->code, error->message);
    if (classified.code == url_error::cancelled && classified.domain == error_domain::url) return TRUE;
    if (classified.is(error_domain::webKit, webkit_error::frameLoadInterruptedByPolicyChange) ||
        classified.is(error_domain::webKit, webkit_error::pluginWillHandleLoad))
        return TRUE;
    if (uri && *uri) classified.failingURL = uri;
    controller->fail(std::move(classified));
    return TRUE;
}

void BrowserController::fail(PageLoadError error) {
    if (!error.failingURL) error.failingURL = requestedNavigationURL_ ? requestedNavigationURL_ : webView_.uri();
    failedNavigationURL_ = error.failingURL;
    lastError_ = error;
    recovery_->recordFailure(error);
    if (didFail) didFail(error);
}

gboolean BrowserController::loadFailedWithTLSErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                                    GTlsCertificateFlags errors, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    auto url = Url::parse(uri ? uri : "");
    auto* session = controller->webView_.session();
    std::optional<BrowserCertificateExceptions::ChallengeResult> result;
    if (url && !url->host().empty()) {
        result = controller->certificateExceptions_.evaluate(url->host(), url->port() < 0 ? 443 : url->port(),
                                                             dataStoreRef(session), [&] { return digestOf(certificate); });
    }
    if (result && result->outcome == BrowserCertificateExceptions::Outcome::useCredential) {
        webkit_network_session_allow_tls_certificate_for_host(session, certificate, url->host().c_str());
        controller->load(uri);
        return TRUE;
    }
    bool refused = result && result->outcome == BrowserCertificateExceptions::Outcome::refuse;
    PageLoadError error{error_domain::url,
                        refused ? url_error::serverCertificateUntrusted : certificateErrorCode(errors),
                        QM_TR("The certificate for this server is invalid.", "Page loading error"),
                        uri ? std::optional<std::string>(uri) : std::nullopt, certificateDER(certificate)};
    controller->failedCertificate_ = GObjectPtr<GTlsCertificate>::retain(certificate);
    controller->fail(std::move(error));
    return TRUE;
}

// An allowance given to the session cannot be withdrawn: a page whose certificate is no longer accepted is
// stopped as soon as it commits.
bool BrowserController::checkCommittedCertificate() {
    auto uri = webView_.uri();
    if (!uri || !BrowserCertificateExceptions::hostKey(*uri)) return true;
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    if (!webkit_web_view_get_tls_info(webView_.view(), &certificate, &errors) || !certificate) return true;
    auto url = Url::parse(*uri);
    if (!url) return true;
    // The engine may report an allowed certificate without errors; a certificate the user accepted once and
    // then replaced or removed is refused either way.
    auto result = certificateExceptions_.evaluate(url->host(), url->port() < 0 ? 443 : url->port(),
                                                  dataStoreRef(webView_.session()), [&] { return digestOf(certificate); });
    if (result.outcome == BrowserCertificateExceptions::Outcome::useCredential) return true;
    if (result.outcome != BrowserCertificateExceptions::Outcome::refuse && errors == 0) return true;
    webkit_web_view_stop_loading(webView_.view());
    failedCertificate_ = GObjectPtr<GTlsCertificate>::retain(certificate);
    fail(PageLoadError{error_domain::url, url_error::serverCertificateUntrusted,
                       QM_TR("The certificate for this server is invalid.", "Page loading error"), uri,
                       certificateDER(certificate)});
    return false;
}

GTlsCertificate* BrowserController::unacceptedCertificate(const PageLoadError& error) const {
    if (!error.isCertificateError() || !failedCertificate_ || !failedNavigationURL_) return nullptr;
    if (!BrowserCertificateExceptions::hostKey(*failedNavigationURL_)) return nullptr;
    auto digest = digestOf(failedCertificate_.get());
    if (digest && certificateExceptions_.isAccepted(*digest, *failedNavigationURL_, dataStoreRef(webView_.session())))
        return nullptr;
    return failedCertificate_.get();
}

void BrowserController::confirmCertificateException(GTlsCertificate* certificate) {
    if (!failedNavigationURL_ || !certificate) return;
    auto url = *failedNavigationURL_;
    auto parsed = Url::parse(url);
    if (!parsed || parsed->host().empty()) return;
    bool persistent = webView_.isPersistent();
    AlertRequest alert;
    alert.title = fillPlaceholders(
        QM_TR("Are you sure you want to visit “%s”?", "Certificate warning confirmation title; server hostname"),
        {parsed->host()});
    alert.detail =
        QM_TR("Your connection to this website isn’t private, so passwords and other information you send could be "
              "seen or changed by others. Continue only if you trust this website, for example a router on your own "
              "network.",
              "Certificate warning confirmation") +
        "\n\n" +
        (persistent ? QM_TR("Quenmar will remember this certificate. You can remove it in Settings → Privacy.",
                            "Certificate warning confirmation in an ordinary tab")
                    : QM_TR("Quenmar will forget this certificate when you close your private tabs.",
                            "Certificate warning confirmation in a private tab"));
    alert.buttons = {QM_TR("Visit Website", "Certificate warning confirmation button"),
                     QM_TR("Cancel", "Browser dialogs and context menus")};
    alert.style = AlertStyle::warning;
    if (willPresentDialog) willPresentDialog();
    auto* parent = window();
    if (!parent) return;
    alert.parent = parentOf(parent);
    auto kept = GObjectPtr<GTlsCertificate>::retain(certificate);
    Dialogs::shared().showAlert(alert, [this, weak = anchor_.ref(), kept, url, host = parsed->host()](int button) {
        if (button != 0 || !weak || failedNavigationURL_ != url) return;
        auto digest = digestOf(kept.get());
        if (!digest) return;
        certificateExceptions_.accept(*digest, url, dataStoreRef(webView_.session()));
        webkit_network_session_allow_tls_certificate_for_host(webView_.session(), kept.get(), host.c_str());
        load(url);
    });
}

void BrowserController::showCertificate(GTlsCertificate* certificate) {
    auto* parent = window();
    if (!parent || !certificate) return;
    gchar* subject = g_tls_certificate_get_subject_name(certificate);
    gchar* issuer = g_tls_certificate_get_issuer_name(certificate);
    AlertRequest alert;
    alert.title = subject ? subject : "";
    alert.detail = fillPlaceholders(QM_TR("Issued by: %s\nSHA-256: %s", "Certificate details"),
                                    {issuer ? issuer : "", digestOf(certificate).value_or("")});
    alert.parent = parentOf(parent);
    g_free(subject);
    g_free(issuer);
    Dialogs::shared().showAlert(alert, [](int) {});
}

void BrowserController::webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    controller->recovery_->reset();
    if (controller->didFail) controller->didFail(webContentProcessTerminatedError());
}

void BrowserController::leaveFullscreen(WebKitWebView*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    if (controller->willReturnVideoToPage) controller->willReturnVideoToPage();
}

// MARK: Website data

void BrowserController::clearWebsiteData(bool cachesOnly, const std::optional<std::string>& url,
                                         std::function<void()> completion) {
    auto types = cachesOnly ? WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                                     WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE |
                                                     WEBKIT_WEBSITE_DATA_DOM_CACHE)
                            : WEBKIT_WEBSITE_DATA_ALL;
    struct Job {
        WeakRef<BrowserController> controller;
        std::optional<std::string> url;
        std::string host;
        WebKitWebsiteDataTypes types;
        std::function<void()> completion;
        void finish() {
            if (auto* live = controller.get()) {
                if (url) live->load(*url);
                else webkit_web_view_reload_bypass_cache(live->webView_.view());
            }
            if (completion) completion();
            delete this;
        }
    };
    auto target = url ? url : webView_.uri();
    auto* job = new Job{anchor_.ref(), url, {}, types, std::move(completion)};
    if (auto parsed = target ? Url::parse(*target) : std::nullopt) job->host = parsed->host();
    if (job->host.empty()) return job->finish();
    auto* manager = webkit_network_session_get_website_data_manager(webView_.session());
    webkit_website_data_manager_fetch(
        manager, types, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* job = static_cast<Job*>(data);
            auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
            GList* records = webkit_website_data_manager_fetch_finish(manager, result, nullptr);
            GList* matching = nullptr;
            for (GList* node = records; node; node = node->next) {
                auto* record = static_cast<WebKitWebsiteData*>(node->data);
                if (websiteDataRecordMatchesHost(webkit_website_data_get_name(record), job->host))
                    matching = g_list_prepend(matching, record);
            }
            if (!matching) {
                g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                return job->finish();
            }
            webkit_website_data_manager_remove(
                manager, job->types, matching, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                    static_cast<Job*>(data)->finish();
                },
                job);
            g_list_free(matching);
            g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        },
        job);
}

// MARK: New pages and context menu

GtkWidget* BrowserController::create(WebKitWebView*, WebKitNavigationAction*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    NewPageRequest request{controller->webView_.siblingConfiguration(), std::nullopt, std::nullopt, true};
    auto* view = controller->openNewPage(request);
    return view ? GTK_WIDGET(view) : nullptr;
}

WebKitWebView* BrowserController::openNewPage(const NewPageRequest& request) {
    return createWindow ? createWindow(request) : nullptr;
}

void BrowserController::close(WebKitWebView*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    if (controller->didClose) controller->didClose();
}

void BrowserController::openFromContextMenu(const std::string& url, ContextMenuDestination destination) {
    switch (newWindowRoute(destination)) {
    case NewWindowRoute::privateTab:
        if (openPrivateTab) openPrivateTab(url);
        return;
    case NewWindowRoute::backgroundTabThenPage:
        if (openBackgroundTab && openBackgroundTab(url)) return;
        break;
    case NewWindowRoute::separateWindowThenPage:
        if (createSeparateWindow) {
            if (auto* view = createSeparateWindow(webView_.siblingConfiguration())) {
                webkit_web_view_load_uri(view, url.c_str());
                return;
            }
        }
        break;
    case NewWindowRoute::page: break;
    }
    if (auto* view = openNewPage({webView_.siblingConfiguration(), std::nullopt, std::nullopt}))
        webkit_web_view_load_uri(view, url.c_str());
}

void BrowserController::adjustContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    std::vector<WebKitContextMenuItem*> remove;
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
        if (!target) continue;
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
        int at = index;
        if (allowsNewTabs()) {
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

// MARK: Page dialogs

gboolean BrowserController::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    std::string host;
    if (auto uri = controller->webView_.uri()) {
        if (auto parsed = Url::parse(*uri)) host = parsed->host();
    }
    std::string title = host.empty() ? QM_TR("Webpage", "Browser dialogs and context menus") : host;
    std::string message = webkit_script_dialog_get_message(dialog);
    if (controller->willPresentDialog) controller->willPresentDialog();
    auto* parent = controller->window();
    if (!parent) return TRUE;  // answered at once: alert done, confirm false, prompt nothing
    webkit_script_dialog_ref(dialog);
    // The engine takes the answer only after this handler has returned, so it is given from the main loop
    // even when the dialog answers at once.
    auto finish = [dialog] {
        g_idle_add_once(
            [](gpointer data) {
                auto* answered = static_cast<WebKitScriptDialog*>(data);
                webkit_script_dialog_close(answered);
                webkit_script_dialog_unref(answered);
            },
            dialog);
    };
    const std::string ok = QM_TR("OK", "Browser dialogs and context menus");
    const std::string cancel = QM_TR("Cancel", "Browser dialogs and context menus");
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
        AlertRequest alert;
        alert.title = title;
        alert.detail = message;
        alert.buttons = {ok};
        alert.parent = parentOf(parent);
        if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
            Dialogs::shared().showAlert(alert, [finish](int) { finish(); });
            break;
        }
        alert.buttons.push_back(cancel);
        Dialogs::shared().showAlert(alert, [dialog, finish](int button) {
            webkit_script_dialog_confirm_set_confirmed(dialog, button == 0);
            finish();
        });
        break;
    }
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
        TextPromptRequest prompt{title, message, defaultText ? defaultText : "", ok, parentOf(parent)};
        Dialogs::shared().promptText(prompt, [dialog, finish](std::optional<std::string> text) {
            // Without a text the page's prompt() returns null.
            if (text) webkit_script_dialog_prompt_set_text(dialog, text->c_str());
            finish();
        });
        break;
    }
    default: finish(); break;
    }
    return TRUE;
}

gboolean BrowserController::runFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    if (controller->willPresentDialog) controller->willPresentDialog();
    return FALSE;  // the engine's own chooser honours the page's multiple and folder choices
}

gboolean BrowserController::print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    if (controller->willPresentDialog) controller->willPresentDialog();
    return FALSE;
}

gboolean BrowserController::authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    auto scheme = webkit_authentication_request_get_scheme(request);
    if (scheme != WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC && scheme != WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST &&
        scheme != WEBKIT_AUTHENTICATION_SCHEME_DEFAULT)
        return FALSE;  // the engine's default handling
    std::string host = webkit_authentication_request_get_host(request);
    const char* realm = webkit_authentication_request_get_realm(request);
    std::string space = host + ":" + std::to_string(webkit_authentication_request_get_port(request)) + ":" +
                        (realm ? realm : "");
    int& failures = controller->signInFailures_[space];
    failures = webkit_authentication_request_is_retry(request) ? failures + 1 : 0;
    if (failures >= 3) {
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    CredentialsRequest prompt;
    prompt.title = fillPlaceholders(QM_TR("Sign in to %s", "Authentication dialog title with website host"), {host});
    prompt.detail = failures < 1 ? QM_TR("This website requires a username and password.", "Browser dialogs and context menus")
                                 : QM_TR("The username or password was not accepted.", "Browser dialogs and context menus");
    if (controller->willPresentDialog) controller->willPresentDialog();
    auto* parent = controller->window();
    if (!parent) {
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    prompt.parent = parentOf(parent);
    auto kept = GObjectPtr<WebKitAuthenticationRequest>::retain(request);
    Dialogs::shared().promptCredentials(prompt, [kept](std::optional<Credentials> credentials) {
        if (!credentials) {
            webkit_authentication_request_cancel(kept.get());
            return;
        }
        // Kept in memory for this run only, never in a keyring.
        auto* credential = webkit_credential_new(credentials->user.c_str(), credentials->password.c_str(),
                                                 WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(kept.get(), credential);
        webkit_credential_free(credential);
    });
    return TRUE;
}

// MARK: Permissions

gboolean BrowserController::permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    std::vector<BrowserPermissionFeature> features;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media)) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        if (webkit_user_media_permission_is_for_video_device(media)) features.push_back(BrowserPermissionFeature::camera);
        if (webkit_user_media_permission_is_for_audio_device(media))
            features.push_back(BrowserPermissionFeature::microphone);
        if (features.empty()) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        features.push_back(BrowserPermissionFeature::location);
    } else {
        return FALSE;  // other requests: the engine's default (denied)
    }
    // The requesting frame's origin is not reported here; the page's origin stands for it.
    auto top = controller->topLevelOriginKey();
    PermissionGate::Request gateRequest{features, top, top, controller->webView_.isPersistent(),
                                        controller->window() != nullptr};
    auto kept = GObjectPtr<WebKitPermissionRequest>::retain(request);
    controller->permissionGate_.request(
        gateRequest,
        [weak = controller->anchor_.ref()]() -> std::optional<std::string> {
            auto* live = weak.get();
            return live ? live->topLevelOriginKey() : std::nullopt;
        },
        controller->willPresentDialog,
        [kept](bool grant) {
            if (grant) webkit_permission_request_allow(kept.get());
            else webkit_permission_request_deny(kept.get());
        },
        parentOf(controller->window()));
    return TRUE;
}

void BrowserController::stopWithdrawnCaptures() {
    for (auto feature : permissionGate_.permissionsDidChange()) {
        if (feature == BrowserPermissionFeature::camera)
            webkit_web_view_set_camera_capture_state(webView_.view(), WEBKIT_MEDIA_CAPTURE_STATE_NONE);
        else if (feature == BrowserPermissionFeature::microphone)
            webkit_web_view_set_microphone_capture_state(webView_.view(), WEBKIT_MEDIA_CAPTURE_STATE_NONE);
    }
}

}  // namespace quenmar
