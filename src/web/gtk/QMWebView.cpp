/*
 * Builds the page's WebKitWebView and keeps what is attached to it for as long as the wrapper
 * lives. The constructor prepares settings and a content manager with the page scripts first,
 * because both go in as construction properties, then hooks the focus, key and pointer helpers and
 * the context menu signal onto the finished view. The menu signal carries a raw pointer to the
 * wrapper, so the destructor cuts that connection before it unregisters the script message
 * handlers. The remaining methods read the address and session back from the engine, and so hold
 * no copy that could go stale.
 */
#include "web/gtk/QMWebView.h"

#include "foundation/LaunchTrace.h"
#include "foundation/RenderNode.h"
#include "base/gtk/PageKeyFence.h"
#include "web/gtk/PageEditableFocus.h"
#include "web/gtk/PageMenuPointer.h"
#include "web/gtk/PictureInPicture.h"
#include "web/LoginReportRules.h"

namespace quenmar {
namespace {

// Runs synchronously while the menu is being built, so edits made by onContextMenu are in place
// when it shows. Returning FALSE lets the engine go on and open the menu; TRUE would suppress it.
gboolean contextMenuOpening(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer self) {
    auto* view = static_cast<QMWebView*>(self);
    if (view->onContextMenu) view->onContextMenu(menu, hit);
    return FALSE;
}

GObjectPtr<WebKitUserContentManager> makeContentManager() {
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Injected at document start and in all frames, so the script's listeners are registered
    // before the page's own scripts run, in embedded frames too.
    auto* script = webkit_user_script_new(loopbackLinkScriptSource(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    // The content manager took its own reference when the script was added; this drops the one
    // from creation.
    webkit_user_script_unref(script);
    configurePictureInPicture(manager.get());
    configureEditableFocusReports(manager.get());
    configurePageKeyReports(manager.get());
    return manager;
}

// A page still posting while its view goes would otherwise reach a content manager already freed.
void removePageMessageHandlers(WebKitUserContentManager* manager) {
    // A handler is registered under a name within one script world, so both must match the pair it
    // was registered with.
    webkit_user_content_manager_unregister_script_message_handler(manager, kPictureInPictureHandler, kPictureInPictureWorld);
    webkit_user_content_manager_unregister_script_message_handler(manager, kEditableFocusHandler, kEditableFocusWorld);
    webkit_user_content_manager_unregister_script_message_handler(manager, kKeySeenHandler, kKeySeenWorld);
    webkit_user_content_manager_unregister_script_message_handler(manager, kLoginObserverHandler, kLoginObserverWorld);
}

GObjectPtr<WebKitSettings> makeSettings() {
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_user_agent(settings.get(), browserUserAgent().c_str());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_fullscreen(settings.get(), TRUE);
    // Without a GPU, GL in a page's process is software rendering: each process would load a GL driver and
    // its compiler (some 15 MB a tab) to composite on the CPU what the engine paints on the CPU for less.
    static const bool softwareGL = !hasRenderNode();
    if (softwareGL) webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    enableCurrentWebFeatures(settings.get());
    return settings;
}

}  // namespace

QMWebView::QMWebView(const WebViewConfiguration& configuration) {
    auto settings = makeSettings();
    auto manager = makeContentManager();
    GObject* object;
    // A related view takes its process and session from the opener, so this branch passes no
    // network session and configuration.session is not read.
    if (configuration.relatedView) {
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", configuration.relatedView, "settings",
                                       settings.get(), "user-content-manager", manager.get(), nullptr));
    } else {
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
                                       settings.get(), "user-content-manager", manager.get(), nullptr));
    }
    view_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(object));
    watchEditableFocus(view_.get());
    watchPageKeys(view_.get());
    repickPointerAfterPageMenus(view_.get());
    contextMenu_ = SignalConnection(view_.get(), g_signal_connect(view_.get(), "context-menu",
                                                                  G_CALLBACK(contextMenuOpening), this));
    traceWebViewMade();
    // The launch trace's "page-requested": the first time any page view is given an address.
    static bool pageRequested = false;
    // The handler is connected only to views made before the first address appears. It captures
    // nothing, since pageRequested is static, so it needs no disconnecting when this wrapper goes;
    // after the first hit it returns at once.
    if (isLaunchTraced() && !pageRequested) {
        g_signal_connect(view_.get(), "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
            if (pageRequested || !webkit_web_view_get_uri(view)) return;
            pageRequested = true;
            traceLaunchEvent("page-requested");
        }), nullptr);
    }
}

QMWebView::~QMWebView() {
    // The GObject may outlive this wrapper if something else, such as a parent widget, still holds
    // a reference. A menu opened after that would call into a destroyed object through the pointer
    // handed to g_signal_connect.
    contextMenu_.disconnect();
    removePageMessageHandlers(webkit_web_view_get_user_content_manager(view_.get()));
}

// A view that has loaded nothing reports null or an empty string; both become nullopt, so callers
// have one case to test.
std::optional<std::string> QMWebView::uri() const {
    const char* uri = webkit_web_view_get_uri(view_.get());
    if (!uri || !*uri) return std::nullopt;
    return std::string(uri);
}

WebViewConfiguration QMWebView::siblingConfiguration() const {
    WebViewConfiguration configuration;
    configuration.session = GObjectPtr<WebKitNetworkSession>::retain(session());
    // The session is retained but the opener is a bare pointer, so the configuration must be used
    // while this view still exists.
    configuration.relatedView = view_.get();
    return configuration;
}

}  // namespace quenmar
