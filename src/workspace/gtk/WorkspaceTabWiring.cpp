// What a window hears from each of its tabs' pages and engines.
#include "workspace/gtk/WorkspaceController.h"

#include <algorithm>

#include "base/BrowserSettings.h"
#include "base/LaunchMode.h"
#include "data/HistoryStore.h"
#include "data/SystemService.h"
#include "foundation/Localization.h"
#include "web/gtk/PageScript.h"
#include "workspace/PageEventRules.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {

// MARK: Wiring

void WorkspaceController::wireTab(WorkspaceTab& tab) {
    tab.browser().recovery().setVisible(&tab == selectedTab());
    auto weakSelf = anchor_.ref();
    const std::string id = tab.id;
    // Every callback finds its window and tab anew: either may be gone, or the tab in another window. Then
    // it does nothing and answers no (false, null).
    auto with = [weakSelf, id](auto body) {
        return [weakSelf, id, body](auto&&... args) {
            WorkspaceController* controller = weakSelf.get();
            WorkspaceTab* tab = controller ? controller->tab(id) : nullptr;
            using Answer = decltype(body(*controller, *tab, std::forward<decltype(args)>(args)...));
            if (!controller || !tab) return Answer();
            return body(*controller, *tab, std::forward<decltype(args)>(args)...);
        };
    };
    if (!tab.extensionStore && !isApp_ && !isGeneratedApp() && BrowserExtensions::shared()) {
        tab.extensionStore = std::make_unique<BrowserExtensionStore>(tab.webView().view(), *BrowserExtensions::shared(),
                                                                     ChromeWebStorePageOrigin::fromSettings(BrowserSettings::shared()));
    }
    if (tab.extensionStore) {
        tab.extensionStore->onWillPresentInstall = with([](WorkspaceController& c, WorkspaceTab& t) {
            c.selectTab(t);
            c.window().present();
        });
    }
    using C = WorkspaceController;
    using T = WorkspaceTab;
    WorkspaceTab::PageEvents events;
    events.changed = with([](C& c, T& t) { c.refreshTab(t, true); });
    events.titleChanged = with([](C& c, T& t) {
        if (&t == c.selectedTab()) c.setWindowTitle(t.title());
        auto* view = t.webView().view();
        const char* title = webkit_web_view_get_title(view);
        auto url = t.webView().uri();
        if (!c.isApp_ && t.webView().isPersistent() && !webkit_web_view_is_loading(view) && url && title && *title)
            if (auto parsed = Url::parse(*url)) SystemService::setHistoryTitle(title, *parsed);
        c.refreshTab(t, true);
    });
    events.loadingChanged = with([](C& c, T& t, bool isLoading) {
        if (&t == c.selectedTab()) c.layout_->setLoading(isLoading);
        c.refreshTab(t, true);
    });
    // Media poll: a tab that starts playing is sampled at once and one that stops is no longer.
    events.playingAudioChanged = with([](C& c, T&) { c.media_.updatePolling(); });
    tab.attachToWindow(std::move(events));
    passkeys_.watch(tab);
    auto& browser = tab.browser();
    tab.audioObserver = WebViewAudioObserver::make(tab.webView(), with([](C& c, T& t, bool playing) {
        c.schedules().audioStateDidChange(t, playing);  // may unload a tab that waits for its sound to end
    }));
    browser.didStart = with([](C& c, T& t) { c.pageDidStart(t); });
    browser.didReceiveResponse = with([](C& c, T& t, WebKitURIResponse* response) { c.pageDidReceiveResponse(t, response); });
    browser.didCommit = nullptr;  // the new address arrives through the URL observation
    browser.didFinish = with([](C& c, T& t) { c.pageDidFinish(t); });
    browser.didFail = with([](C& c, T& t, const PageLoadError& error) { c.pageDidFail(t, error); });
    browser.allowsNewTabs = with([](C& c, T&) { return !c.isPopup_ && !c.isApp_; });
    browser.openBackgroundTab = with([](C& c, T& t, const std::string& url) {
        if (c.isPopup_ || c.isApp_) return false;
        c.openBackgroundTab(url, false, &t);
        return true;
    });
    browser.openPrivateTab = with([](C& c, T& t, const std::string& url) {
        if (c.isPopup_ || c.isApp_ || url.empty()) return false;
        c.openBackgroundTab(url, true, &t);
        return true;
    });
    browser.createWindow = with([](C& c, T& t, const NewPageRequest& request) { return c.windowRequests_.createWindow(t, request); });
    browser.createSeparateWindow = with([](C& c, T&, const WebViewConfiguration& configuration) -> WebKitWebView* {
        if (c.isApp_ || !c.makeNewWindow) return nullptr;
        auto window = c.makeNewWindow(false, configuration);
        if (!window) return nullptr;
        window->showWindow();
        return window->webView();
    });
    browser.openOutsideExtension = with([](C& c, T& t, const std::string& url) {
        if (c.isApp_) return false;
        auto& opened = c.makeTab(t.makeSiblingConfiguration(), 0, true);
        opened.address = url;
        if (&t == c.selectedTab()) c.selectTab(opened);
        if (!url.empty()) webkit_web_view_load_uri(opened.webView().view(), url.c_str());
        c.refreshPresentation(true);
        return true;
    });
    auto bringForward = [](C& c, T& t) {
        c.selectTab(t);
        c.window().present();
    };
    browser.willReturnVideoToPage = with(bringForward);
    browser.willPresentDialog = with(bringForward);
    browser.didClose = with([](C& c, T& t) {
        if (c.isApp_ || (c.isPopup_ && c.tabs().size() == 1)) c.window().close();
        else c.closeTab(t.id, false);
    });
}

}  // namespace quenmar
