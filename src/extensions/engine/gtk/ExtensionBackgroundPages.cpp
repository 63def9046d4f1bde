/*
 * Keeps one hidden WebKitWebView per extension for its background page and builds views for its
 * other pages. start() creates the view, installs the scripts and loads the address last; the
 * load-changed handler then passes a finished load to loaded(), which marks the background as
 * started and sends the start-up and install events. stop() takes the same pieces down, signal
 * handler first. The views and flags live in the LoadedExtension records, so the class itself
 * holds nothing but the engine reference.
 */
#include "extensions/engine/gtk/ExtensionBackgroundPages.h"

#include "extensions/engine/ExtensionBackgroundPage.h"
#include "extensions/engine/gtk/ExtensionScriptBindings.h"
#include "extensions/engine/gtk/ExtensionTabAttachment.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "web/gtk/WebViewConfiguration.h"

namespace quenmar {

void ExtensionBackgroundPages::start(LoadedExtension& extension) {
    const auto page = backgroundPagePath(extension.configuration.manifest, extension.hasGeneratedBackground());
    if (page.empty()) return;
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto settings = extensionPageSettings();
    auto session = makeWebViewConfiguration().session;
    // The network session and the user content manager are construct-only properties of a web
    // view, so they have to be passed here and cannot be set afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), "settings", settings.get(),
                                              "user-content-manager", manager.get(), nullptr));
    extension.background = GObjectPtr<WebKitWebView>::adopt(view);
    engine_.scripts_->install(extension, manager.get(), view, std::nullopt, false, true);
    extension.backgroundErrors = std::make_unique<BackgroundErrorLog>(manager.get(), view, extension.configuration.baseURL, [this] {
        engine_.errorsChanged();
    });
    // The connection is stored in the extension so that stop() can cut it before the view goes.
    extension.backgroundLoad = SignalConnection(
        view, g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                                   auto* pages = static_cast<ExtensionBackgroundPages*>(self);
                                   // Commits are reported for each navigation of the view, while
                                   // the rest of the handler acts on finished loads alone.
                                   if (event == WEBKIT_LOAD_COMMITTED) pages->engine_.tabs_->viewCommitted(view);
                                   if (event != WEBKIT_LOAD_FINISHED) return;
                                   // The signal brings only the view, so its extension is found by
                                   // comparing pointers; a view that is no longer anyone's
                                   // background matches nothing.
                                   for (auto& [id, extension] : pages->engine_.extensions_)
                                       if (extension->background.get() == view) pages->loaded(*extension);
                               }),
                               this));
    webkit_web_view_load_uri(view, (extension.configuration.baseURL + page).c_str());
}

void ExtensionBackgroundPages::loaded(LoadedExtension& extension) {
    // A background page that reloads finishes loading again; the flag lets only the first finish
    // through.
    if (extension.lifecycleSent) return;
    extension.lifecycleSent = true;
    // Calls parked in backgroundStart.whenStarted, such as a content script's early
    // runtime.sendMessage, wait for this.
    extension.backgroundStart.started();
    const auto& configuration = extension.configuration;
    if (extension.startup) engine_.dispatchEvent(configuration.recordId, "runtime.onStartup", nlohmann::json::array());
    // Once per install and per new version; an extension turned on again hears nothing.
    if (configuration.installReason.empty()) return;
    // An update from 1.2, for example, gives [{"reason":"update","previousVersion":"1.2"}];
    // without a previous version the key is left out rather than sent empty.
    nlohmann::json details = {{"reason", configuration.installReason}};
    if (!configuration.previousVersion.empty()) details["previousVersion"] = configuration.previousVersion;
    engine_.dispatchEvent(configuration.recordId, "runtime.onInstalled", nlohmann::json::array({details}));
}

void ExtensionBackgroundPages::stop(LoadedExtension& extension) {
    extension.backgroundLoad.disconnect();
    extension.backgroundErrors.reset();
    // Page views made by makePageView while the background existed share this process, so it ends
    // for them too.
    if (auto* view = extension.background.get()) webkit_web_view_terminate_web_process(view);
    extension.background.reset();
}

GObjectPtr<WebKitWebView> ExtensionBackgroundPages::makePageView(LoadedExtension& extension) {
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto settings = extensionPageSettings();
    // The page joins the web process of the background, which already runs: a process of its own would
    // have to start first, which takes a good part of a second.
    auto* background = extension.background.get();
    // Used only when there is no background; otherwise the new view is tied to the background view
    // instead.
    auto session = makeWebViewConfiguration().session;
    auto view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
        background ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", background, "settings", settings.get(), "user-content-manager", manager.get(), nullptr)
                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), "settings", settings.get(), "user-content-manager",
                                  manager.get(), nullptr)));
    engine_.scripts_->install(extension, manager.get(), view.get(), std::nullopt, false, false);
    engine_.tabs_->forgetWhenGone(view.get());
    return view;
}

std::size_t ExtensionBackgroundPages::viewCount() const {
    std::size_t count = 0;
    for (const auto& [id, extension] : engine_.extensions_)
        if (extension->background) ++count;
    return count;
}

// Counts backgrounds whose page has finished loading once. With three extensions, one without a
// background and one still loading, viewCount() gives 2 and this gives 1.
std::size_t ExtensionBackgroundPages::readyCount() const {
    std::size_t count = 0;
    for (const auto& [id, extension] : engine_.extensions_)
        if (extension->background && extension->lifecycleSent) ++count;
    return count;
}

}  // namespace quenmar
