/*
 * Keeps a tab usable with or without its web view, and makes the view only when something needs
 * it. Without a view, the URL, title and session come from the tab's own fields and its kept
 * configuration. Once a window attaches, signals of the view run private handlers that bring the
 * address, icon and opened item up to date and then call the window's events; detaching cuts those
 * ties. For the URL, title and address, facts() gathers what the fields and the view say, and the
 * shared tab rules choose among them.
 */
#include "workspace/gtk/WorkspaceTab.h"

#include "data/gtk/FaviconServices.h"
#include "foundation/JsonConventions.h"
#include "web/gtk/PrivateWebKit.h"

namespace quenmar {

WorkspaceTab::WorkspaceTab(const WebViewConfiguration& configuration) : id(makeUuid()), configuration_(configuration) {
    if (configuration_.relatedView) ensureWebView();
}

void WorkspaceTab::ensureWebView() {
    if (webView_) return;
    // The view comes first because the controllers and the observer are built on it.
    webView_ = std::make_unique<QMWebView>(configuration_);
    browser_ = std::make_unique<BrowserController>(*webView_);
    findController_ = std::make_unique<BrowserFindController>(*webView_);
    pictureInPictureObserver = std::make_unique<WebViewPictureInPictureObserver>(webView_->view(), [this] { changed(); });
    // From here session() asks the view, so the references the configuration held can go.
    configuration_ = {};
    // Runs last, with webView_ already set: a callback that calls webView() or browser() returns
    // at the first line instead of starting over.
    if (onWebViewMade) onWebViewMade(*this);
}

void WorkspaceTab::attachToWindow(PageEvents events) {
    // Connections of an earlier attach end first, or each change would be reported twice.
    observations.clear();
    events_ = std::move(events);
    auto* view = webView().view();
    observe(view, "notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer tab) { static_cast<WorkspaceTab*>(tab)->addressDidChange(); }));
    observe(view, "notify::title", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer tab) { static_cast<WorkspaceTab*>(tab)->titleDidChange(); }));
    observe(view, "notify::is-loading", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer tab) { static_cast<WorkspaceTab*>(tab)->loadingDidChange(); }));
    // The audio observer listens to the same signal without the after flag, so it runs before this
    // handler whichever was connected first.
    observe(view, "notify::is-playing-audio", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer tab) {
                auto& events = static_cast<WorkspaceTab*>(tab)->events_;
                if (events.playingAudioChanged) events.playingAudioChanged();
            }),
            G_CONNECT_AFTER);
    auto refresh = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer tab) { static_cast<WorkspaceTab*>(tab)->changed(); });
    observe(view, "notify::camera-capture-state", refresh);
    observe(view, "notify::microphone-capture-state", refresh);
    // Back and forward availability changes with the back-forward list.
    observe(webkit_web_view_get_back_forward_list(view), "changed",
            G_CALLBACK(+[](WebKitBackForwardList*, gpointer, gpointer, gpointer tab) { static_cast<WorkspaceTab*>(tab)->changed(); }));
    // The view may already be loading when the window attaches, and no signal would tell of that.
    loadingDidChange();
}

// The signal gets a bare pointer to the tab, so the connections must end before the tab does; the
// destructor sees to it through detachFromWindow.
void WorkspaceTab::observe(gpointer instance, const char* signal, GCallback callback, GConnectFlags flags) {
    observations.emplace_back(instance, g_signal_connect_data(instance, signal, callback, this, nullptr, flags));
}

void WorkspaceTab::addressDidChange() {
    // The view of an unloaded tab shows a blank page, whose address must not replace the one the
    // tab is to load later.
    if (isUnloaded) return;
    updateAddress();
    // During a load the old icon no longer fits and the new page has yet to declare its own. An
    // address that changes without a load, as when a script alters the history, can look for its
    // icon at once.
    if (webkit_web_view_is_loading(webView_->view())) dropFavicon();
    else loadFavicon();
    changed();
}

void WorkspaceTab::titleDidChange() {
    auto* view = webView_->view();
    const char* title = webkit_web_view_get_title(view);
    const auto url = webView_->uri();
    // The engine may name a page only after it has finished: the item the tab opened takes the name then.
    if (title && *title && url && !webkit_web_view_is_loading(view) && openedItem && openedItem->urlString() == *url &&
        openedItem->title != std::optional<std::string>(title)) {
        // The item is shared, so a copy is renamed; other holders keep the one they have.
        auto named = std::make_shared<QMItem>(*openedItem);
        named->title = title;
        openedItem = std::move(named);
    }
    if (events_.titleChanged) events_.titleChanged();
}

void WorkspaceTab::loadingDidChange() {
    const bool isLoading = webkit_web_view_is_loading(webView_->view());
    // Loading the blank page of an unloaded tab does not cost it the icon it shows.
    if (isLoading && !isUnloaded) dropFavicon();
    // A load stopped before its answer leaves the page it was to replace.
    if (!isLoading) awaitsResponse = false;
    if (events_.loadingChanged) events_.loadingChanged(isLoading);
}

void WorkspaceTab::detachFromWindow() {
    observations.clear();
    events_ = {};
    // A view made later must not be wired to the window the tab has left.
    onWebViewMade = nullptr;
    audioObserver.reset();
    if (faviconLoader_) faviconLoader_->cancel();
    // Tests the member instead of calling browser(), which would make a view just to detach it.
    if (browser_) browser_->setDelegate(nullptr);
}

void WorkspaceTab::loadFavicon() {
    const auto url = webView().uri();
    auto parsed = url ? Url::parse(*url) : std::nullopt;
    if (!isPrivate() && parsed)
        if (auto icon = favicons::cachedIcon(*parsed)) favicon = icon;
    if (!faviconLoader_)
        faviconLoader_ = std::make_unique<WebsiteFaviconLoader>(favicons::sharedCache(), favicons::downloader(), favicons::decoder());
    // The loader holds the page weakly: the completion keeps it for the run. The loader is the tab's own,
    // so no completion comes after the tab.
    auto page = std::make_shared<WebViewFaviconPage>(webView().view());
    faviconLoader_->load(page, [this, url, page](std::optional<FaviconIcon> icon) {
        // The page may have moved on during the search; an icon found for the former address is
        // dropped.
        if (webView().uri() != url) return;
        auto parsed = url ? Url::parse(*url) : std::nullopt;
        if (icon) favicon = std::make_shared<const FaviconIcon>(*icon);
        else if (!isPrivate() && parsed) favicon = favicons::cachedIcon(*parsed);
        else favicon = nullptr;
        changed();
    });
}

void WorkspaceTab::dropFavicon() {
    if (faviconLoader_) faviconLoader_->cancel();
    favicon = nullptr;
}

// Answers without making a view. isPrivate() rests on this, so it also works for a tab not shown
// so far.
WebKitNetworkSession* WorkspaceTab::session() const { return webView_ ? webView_->session() : configuration_.session.get(); }

// Returns null where the engine gives no audio state, so callers have to check.
std::unique_ptr<WebViewAudioObserver> WebViewAudioObserver::make(QMWebView& webView, std::function<void(bool)> onChange) {
    if (!private_webkit::supportsAudioState()) return nullptr;
    return std::unique_ptr<WebViewAudioObserver>(new WebViewAudioObserver(webView, std::move(onChange)));
}

WebViewAudioObserver::WebViewAudioObserver(QMWebView& webView, std::function<void(bool)> onChange)
    : webView_(webView), onChange_(std::move(onChange)) {
    // Connected before the first report. connection_ is the last member and so is destroyed first,
    // while onChange_ is still there.
    connection_ = SignalConnection(webView.view(), g_signal_connect(webView.view(), "notify::is-playing-audio",
                                                                    G_CALLBACK(changed), this));
    if (onChange_) onChange_(private_webkit::isPlayingAudio(webView.view()));
}

void WebViewAudioObserver::changed(GObject*, GParamSpec*, gpointer self) {
    auto* observer = static_cast<WebViewAudioObserver*>(self);
    if (observer->onChange_) observer->onChange_(private_webkit::isPlayingAudio(observer->webView_.view()));
}

TabFacts WorkspaceTab::facts() const {
    TabFacts facts;
    facts.pendingURL = pendingURL;
    // The view and its controller are made together, so browser_ needs no check of its own.
    // Without them these facts stay unset.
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
    // No result from the rules means the address stays as it is.
    if (auto updated = updatedTabAddress(facts())) address = *updated;
}

WebViewConfiguration WorkspaceTab::makeSiblingConfiguration() {
    // Pages this tab opens share its view's process.
    auto configuration = webView().siblingConfiguration();
    // Only an ordinary tab takes the session of a fresh default configuration; a private one keeps
    // what the sibling configuration brought.
    if (!isPrivate()) configuration.session = makeWebViewConfiguration().session;
    return configuration;
}

}  // namespace quenmar
