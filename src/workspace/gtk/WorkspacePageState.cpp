/*
 * Turns a web view's session state into a PageState that can outlive the view, and back again, and
 * gives each network session a token to recognise it by. For a tab, restorableInteractionState
 * only gathers facts; the function of the same name that takes TabPageFacts makes the choice. A
 * token carries the session's address but owns just a small integer, so holding one does not keep
 * the session alive.
 */
#include "workspace/gtk/WorkspacePageState.h"

#include "data/gtk/FaviconServices.h"

#include "workspace/gtk/WorkspaceTab.h"

namespace quenmar {
namespace {
constexpr const char* kTokenKey = "quenmar-data-store-token";

class WebViewPageState final : public PageState {
public:
    // Takes over the caller's reference, which the destructor drops. currentPageState passes on
    // the one WebKit hands it, so neither side adds another.
    explicit WebViewPageState(WebKitWebViewSessionState* state) : state_(state) {}
    ~WebViewPageState() override { webkit_web_view_session_state_unref(state_); }
    WebKitWebViewSessionState* get() const { return state_; }

private:
    WebKitWebViewSessionState* state_;
};

std::optional<std::string> currentItemURL(WebKitWebView* webView) {
    auto* list = webkit_web_view_get_back_forward_list(webView);
    auto* item = list ? webkit_back_forward_list_get_current_item(list) : nullptr;
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    if (!uri) return std::nullopt;
    return std::string(uri);
}
}  // namespace

PageStateRef currentPageState(WebKitWebView* webView) {
    auto* state = webkit_web_view_get_session_state(webView);
    if (!state) return nullptr;
    return std::make_shared<WebViewPageState>(state);
}

bool restorePageState(WebKitWebView* webView, const PageStateRef& state) {
    // The cast gives null both for an empty state and for one of another kind; either way the view
    // is left untouched.
    const auto* pageState = dynamic_cast<const WebViewPageState*>(state.get());
    if (!pageState) return false;
    webkit_web_view_restore_session_state(webView, pageState->get());
    auto* list = webkit_web_view_get_back_forward_list(webView);
    auto* item = list ? webkit_back_forward_list_get_current_item(list) : nullptr;
    if (!item) return false;
    // Restoring only fills the back-forward list; going to its current item is what loads the
    // page.
    webkit_web_view_go_to_back_forward_list_item(webView, item);
    return true;
}

PageStateRef restorableInteractionState(WorkspaceTab& tab) {
    TabPageFacts facts;
    facts.hasPendingURL = tab.pendingURL.has_value();
    facts.pendingInteractionState = tab.pendingInteractionState;
    facts.hasLoadError = tab.loadError.has_value();
    if (!tab.hasWebView()) return quenmar::restorableInteractionState(facts);
    auto* view = tab.webView().view();
    facts.hasFailedNavigationURL = tab.browser().failedNavigationURL().has_value();
    facts.webViewURL = tab.webView().uri();
    facts.currentBackForwardURL = currentItemURL(view);
    // The state is taken only when nothing is pending and the view's address matches its current
    // list item. With /b in the view and /a in the list, interactionState stays empty.
    if (!facts.hasPendingURL && facts.webViewURL && facts.webViewURL == facts.currentBackForwardURL)
        facts.interactionState = currentPageState(view);
    return quenmar::restorableInteractionState(facts);
}

std::shared_ptr<const void> dataStoreToken(WebKitNetworkSession* session) {
    if (!session) return nullptr;
    using Holder = std::shared_ptr<const void>;
    auto* held = static_cast<Holder*>(g_object_get_data(G_OBJECT(session), kTokenKey));
    if (!held) {
        // Owned by the session: the token expires when the session goes.
        held = new Holder(std::make_shared<int>(0), static_cast<const void*>(session));
        g_object_set_data_full(G_OBJECT(session), kTokenKey, held, [](gpointer data) { delete static_cast<Holder*>(data); });
    }
    return *held;
}

// The address is not checked, so the token must belong to a session that still exists. The result
// is borrowed: no reference is added.
WebKitNetworkSession* networkSession(const std::shared_ptr<const void>& token) {
    return token ? static_cast<WebKitNetworkSession*>(const_cast<void*>(token.get())) : nullptr;
}

WorkspaceImage cachedWorkspaceIcon(const Url& url) { return favicons::cachedIcon(url); }

}  // namespace quenmar
