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

// MARK: Page delegate

// Every answer finds its window and tab anew: either may be gone, or the tab in another window. Then it
// does nothing and answers no (false, null).
class WorkspaceController::TabPageDelegate final : public BrowserPageDelegate {
public:
    TabPageDelegate(WeakRef<WorkspaceController> window, std::string tabID) : window_(std::move(window)), tabID_(std::move(tabID)) {}

    WebKitWebView* createWindow(const NewPageRequest& request) override {
        auto [c, t] = find();
        return t ? c->windowRequests_.createWindow(*t, request) : nullptr;
    }
    WebKitWebView* createSeparateWindow(const WebViewConfiguration& configuration) override {
        auto [c, t] = find();
        if (!t || c->isApp_ || !c->makeNewWindow) return nullptr;
        auto window = c->makeNewWindow(false, configuration);
        if (!window) return nullptr;
        window->showWindow();
        return window->webView();
    }
    bool openBackgroundTab(const std::string& url) override {
        auto [c, t] = find();
        if (!t || c->isPopup_ || c->isApp_) return false;
        c->openBackgroundTab(url, false, t);
        return true;
    }
    bool openPrivateTab(const std::string& url) override {
        auto [c, t] = find();
        if (!t || c->isPopup_ || c->isApp_ || url.empty()) return false;
        c->openBackgroundTab(url, true, t);
        return true;
    }
    bool allowsNewTabs() override {
        auto [c, t] = find();
        return t && !c->isPopup_ && !c->isApp_;
    }
    void pageDidReceiveResponse(WebKitURIResponse* response) override {
        if (auto [c, t] = find(); t) c->pageDidReceiveResponse(*t, response);
    }
    void pageDidStart() override {
        if (auto [c, t] = find(); t) c->pageDidStart(*t);
    }
    // pageDidCommit: the new address arrives through the URL observation.
    void pageDidFinish() override {
        if (auto [c, t] = find(); t) c->pageDidFinish(*t);
    }
    void pageDidFail(const PageLoadError& error) override {
        if (auto [c, t] = find(); t) c->pageDidFail(*t, error);
    }
    void pageDidClose() override {
        auto [c, t] = find();
        if (!t) return;
        // May end this delegate: nothing of it is used afterwards.
        if (c->isApp_ || (c->isPopup_ && c->tabs().size() == 1)) c->window().close();
        else c->closeTab(t->id, false);
    }
    void pageWillPresentDialog() override { bringForward(); }
    void pageWillReturnVideo() override { bringForward(); }

private:
    std::pair<WorkspaceController*, WorkspaceTab*> find() const {
        WorkspaceController* controller = window_.get();
        return {controller, controller ? controller->tab(tabID_) : nullptr};
    }
    void bringForward() {
        auto [c, t] = find();
        if (!t) return;
        c->selectTab(*t);
        c->window().present();
    }

    WeakRef<WorkspaceController> window_;
    std::string tabID_;
};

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
    browser.setDelegate(std::make_unique<TabPageDelegate>(weakSelf, id));
}

}  // namespace quenmar
