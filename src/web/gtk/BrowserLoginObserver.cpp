/*
 * Tells a callback that a web view shows a login form, after checking the page script's report
 * twice. The shared BrowserLoginRouter maps the message's content manager back to a view and its
 * observer, checks the address and takes a document ID from the report. confirmLogin() then asks
 * the page again asynchronously, and confirmationFinished() runs the callback if the answer is
 * true and the view still shows the same address. Views are held weakly, and webView() gives a
 * strong reference that its caller must release.
 */
#include "web/gtk/BrowserLoginObserver.h"

#include <map>
#include <nlohmann/json.hpp>

#include "base/Resources.h"
#include "web/LoginReportRules.h"

namespace quenmar {
namespace {

constexpr const char* kInstalledKey = "quenmar-login-router-installed";

// Loaded once per process. A missing resource gives an empty text, which install() and
// inspectPage() test for before they use it.
const std::string& detectionScript() {
    static const std::string script = resourceText("scripts/login-observer.js").value_or("");
    return script;
}

// Script messages arrive on a web view's own content manager; the router finds the observer of that view.
class BrowserLoginRouter {
public:
    static BrowserLoginRouter& shared() {
        static BrowserLoginRouter router;
        return router;
    }

    // Does its work once per content manager. The mark is kept on the manager itself, because
    // views can share one and a second connection would handle each report twice.
    void install(WebKitUserContentManager* manager) {
        if (g_object_get_data(G_OBJECT(manager), kInstalledKey)) return;
        g_object_set_data(G_OBJECT(manager), kInstalledKey, GINT_TO_POINTER(1));
        webkit_user_content_manager_register_script_message_handler(manager, kLoginObserverHandler, kLoginObserverWorld);
        g_signal_connect(manager, (std::string("script-message-received::") + kLoginObserverHandler).c_str(), G_CALLBACK(received), this);
        if (detectionScript().empty()) return;
        WebKitUserScript* script = webkit_user_script_new_for_world(detectionScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kLoginObserverWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }

    void attach(WebKitWebView* view, BrowserLoginObserver* observer) { observers_[view] = observer; }
    // Removes the entry only if it still belongs to this observer: when a newer observer has
    // attached to the same view, the older one's destructor must leave the new entry in place.
    void detach(WebKitWebView* view, BrowserLoginObserver* observer) {
        auto it = observers_.find(view);
        if (it != observers_.end() && it->second == observer) observers_.erase(it);
    }

private:
    static void received(WebKitUserContentManager* manager, JSCValue* value, gpointer self) {
        static_cast<BrowserLoginRouter*>(self)->handle(manager, value);
    }

    void handle(WebKitUserContentManager* manager, JSCValue* value) {
        // The script runs in the top frame only, and page scripts cannot reach our world; the page's
        // own address stands for the reporting origin.
        BrowserLoginObserver* observer = nullptr;
        WebKitWebView* view = nullptr;
        for (const auto& [candidate, registered] : observers_) {
            if (webkit_web_view_get_user_content_manager(candidate) == manager) {
                view = candidate;
                observer = registered;
                break;
            }
        }
        if (!observer || !view) return;
        const char* uri = webkit_web_view_get_uri(view);
        auto page = uri ? Url::parse(uri) : std::nullopt;
        if (!page || !loginOriginMatchesPage(originOf(*page), *page)) return;
        gchar* json = jsc_value_to_json(value, 0);
        if (!json) return;
        // Exceptions are off, so malformed JSON yields a discarded value instead of a throw
        // through WebKit's C code.
        const auto body = nlohmann::json::parse(json, nullptr, false);
        g_free(json);
        if (auto documentID = loginReportDocumentID(body)) observer->confirmLogin(*documentID);
    }

    std::map<WebKitWebView*, BrowserLoginObserver*> observers_;
};

// A document without the observer, or with another ID than the one that reported, answers false.
// The result is forced to a boolean, the one type that confirmationFinished() accepts as a yes.
constexpr const char* kConfirmationBody =
    "const observer = window.__quenmarLoginObserver;"
    "return !!(observer && observer.documentID === documentID && observer.hasVisibleLogin() === true);";

}  // namespace

// State of one pending question, owned by confirmationFinished() once the call is made. The
// observer may be gone when the answer comes, so it is held weakly; the address is copied for
// comparison with the later one.
struct BrowserLoginObserver::Confirmation {
    WeakRef<BrowserLoginObserver> observer;
    std::string uri;
};

BrowserLoginObserver::BrowserLoginObserver(WebKitWebView* webView, std::function<void()> onLoginDetected)
    : onLoginDetected_(std::move(onLoginDetected)) {
    g_weak_ref_init(&webView_, webView);
    // Attached before the script is installed or run, so that the first report already finds its
    // observer. The installed script serves later loads; inspectPage() covers a page that is
    // already there.
    BrowserLoginRouter::shared().attach(webView, this);
    BrowserLoginRouter::shared().install(webkit_web_view_get_user_content_manager(webView));
    inspectPage();
}

BrowserLoginObserver::~BrowserLoginObserver() {
    if (WebKitWebView* view = webView()) {
        BrowserLoginRouter::shared().detach(view, this);
        g_object_unref(view);
    }
    // GLib keeps track of the address of webView_, so it must be cleared before its memory goes
    // away.
    g_weak_ref_clear(&webView_);
}

WebKitWebView* BrowserLoginObserver::webView() const {
    // A strong reference for the caller (or nothing when the view is gone).
    return WEBKIT_WEB_VIEW(g_weak_ref_get(const_cast<GWeakRef*>(&webView_)));
}

void BrowserLoginObserver::inspectPage() {
    WebKitWebView* view = webView();
    if (!view) return;
    if (webkit_web_view_get_uri(view) && !detectionScript().empty()) {
        webkit_web_view_evaluate_javascript(view, detectionScript().c_str(), -1, kLoginObserverWorld, nullptr, nullptr, nullptr, nullptr);
    }
    g_object_unref(view);
}

void BrowserLoginObserver::confirmLogin(const std::string& documentID) {
    WebKitWebView* view = webView();
    if (!view) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri) {
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "documentID", "s", documentID.c_str());
        auto* confirmation = new Confirmation{anchor_.ref(), uri};
        webkit_web_view_call_async_javascript_function(view, kConfirmationBody, -1, g_variant_dict_end(&arguments), kLoginObserverWorld, nullptr,
                                                       nullptr, confirmationFinished, confirmation);
    }
    g_object_unref(view);
}

void BrowserLoginObserver::confirmationFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Confirmation> confirmation(static_cast<Confirmation*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        g_clear_error(&error);
        return;
    }
    const bool confirmed = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
    auto* observer = confirmation->observer.get();
    if (!confirmed || !observer) return;
    WebKitWebView* view = observer->webView();
    if (!view) return;
    const char* uri = webkit_web_view_get_uri(view);
    // The page can change while the question is under way: an answer asked for at /login is
    // dropped if the view is at /home by now. uri belongs to the view, so it is compared before
    // the reference is released.
    const bool samePage = uri && confirmation->uri == uri;
    g_object_unref(view);
    if (samePage && observer->onLoginDetected_) observer->onLoginDetected_();
}

}  // namespace quenmar
