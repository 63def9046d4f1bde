/*
 * Keeps a tab that can exist before its web view does, and derives its address and title from a
 * snapshot of facts. Until ensureWebView() runs, the tab holds only a configuration; afterwards
 * the view and its controllers take over and the configuration is emptied. The audio observer is a
 * separate helper that forwards the view's playing state to a callback.
 */
#include "web/gtk/WorkspaceTab.h"

#include "foundation/JsonConventions.h"
#include "web/gtk/PrivateWebKit.h"

namespace quenmar {

WorkspaceTab::WorkspaceTab(const WebViewConfiguration& configuration) : id(makeUuid()), configuration_(configuration) {
    // The opener is held as a bare pointer that may not last, so a tab opened by a page builds its
    // view immediately instead of on demand.
    if (configuration_.relatedView) ensureWebView();
}

void WorkspaceTab::ensureWebView() {
    if (webView_) return;
    webView_ = std::make_unique<QMWebView>(configuration_);
    browser_ = std::make_unique<BrowserController>(*webView_);
    findController_ = std::make_unique<BrowserFindController>(*webView_);
    // The view now has its own hold on the session, and session() asks the view from here on.
    // Clearing also drops the opener pointer before it can dangle. The callback comes last so that
    // it finds the controllers in place.
    configuration_ = {};
    if (onWebViewMade) onWebViewMade(*this);
}

WebKitNetworkSession* WorkspaceTab::session() const { return webView_ ? webView_->session() : configuration_.session.get(); }

// Returns null where the engine cannot report audio, so callers must check the result.
std::unique_ptr<WebViewAudioObserver> WebViewAudioObserver::make(QMWebView& webView, std::function<void(bool)> onChange) {
    if (!private_webkit::supportsAudioState()) return nullptr;
    return std::unique_ptr<WebViewAudioObserver>(new WebViewAudioObserver(webView, std::move(onChange)));
}

WebViewAudioObserver::WebViewAudioObserver(QMWebView& webView, std::function<void(bool)> onChange)
    : webView_(webView), onChange_(std::move(onChange)) {
    connection_ = SignalConnection(webView.view(), g_signal_connect(webView.view(), "notify::is-playing-audio",
                                                                    G_CALLBACK(changed), this));
    // Reports the present state once, after connecting. The callback therefore runs before make()
    // has returned, when the caller does not yet hold the observer.
    if (onChange_) onChange_(private_webkit::isPlayingAudio(webView.view()));
}

void WebViewAudioObserver::changed(GObject*, GParamSpec*, gpointer self) {
    auto* observer = static_cast<WebViewAudioObserver*>(self);
    if (observer->onChange_) observer->onChange_(private_webkit::isPlayingAudio(observer->webView_.view()));
}

TabFacts WorkspaceTab::facts() const {
    TabFacts facts;
    facts.pendingURL = pendingURL;
    // A tab without a view leaves the page fields unset, so only the stored address, restored
    // title and pending URL can speak for it. browser_ is created together with webView_, so one
    // test covers both.
    if (webView_) {
        facts.failedNavigationURL = browser_->failedNavigationURL();
        facts.webViewURL = webView_->uri();
        if (const char* title = webkit_web_view_get_title(webView_->view())) facts.pageTitle = title;
    }
    facts.address = address;
    facts.restoredTitle = restoredTitle;
    facts.isUnloaded = isUnloaded;
    facts.hasLoadError = loadError.has_value();
    facts.isPrivate = isPrivate();
    return facts;
}

std::optional<std::string> WorkspaceTab::url() const { return tabURL(facts()); }

std::string WorkspaceTab::title() const { return tabTitle(facts()); }

void WorkspaceTab::updateAddress() {
    // The current address is itself among the facts, and it stays as it is when
    // updatedTabAddress() gives nothing.
    if (auto updated = updatedTabAddress(facts())) address = *updated;
}

WebViewConfiguration WorkspaceTab::makeSiblingConfiguration() {
    // Pages this tab opens share its view's process.
    auto configuration = webView().siblingConfiguration();
    if (!isPrivate()) configuration.session = makeWebViewConfiguration().session;
    return configuration;
}

}  // namespace quenmar
