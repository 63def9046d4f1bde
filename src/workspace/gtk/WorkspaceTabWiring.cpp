// What a window hears from each of its tabs' pages and engines, and the windows pages ask for.
#include "workspace/gtk/WorkspaceController.h"

#include <algorithm>

#include "app/BrowserSettings.h"
#include "app/LaunchMode.h"
#include "data/HistoryStore.h"
#include "data/SystemService.h"
#include "foundation/Localization.h"
#include "web/gtk/PageScript.h"
#include "workspace/PageEventRules.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {
namespace {
constexpr const char* kPendingPlacement = "quenmar-pending-placement";
}  // namespace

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
                                                                     ChromeWebStorePageOrigin::fromSettings(BrowserSettings::shared().storage()));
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
        if (&t == c.selectedTab()) c.setTitle(t.title());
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
    events.playingAudioChanged = with([](C& c, T&) { c.updateMediaPolling(); });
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
    browser.createWindow = with([](C& c, T& t, const NewPageRequest& request) { return c.createWindow(t, request); });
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

// A page's own window request shows as a tab of this window unless it asks for a size; the size is known
// only when the page is ready to show, so such tabs wait for that before they are placed.
WebKitWebView* WorkspaceController::createWindow(WorkspaceTab& opener, const NewPageRequest& request) {
    if (!request.awaitsReadyToShow) {
        const auto decision = decideWindowRequest(isApp_, request.width, request.height);
        if (!decision.opensTab) {
            if (!makeNewWindow) return nullptr;
            auto popup = makeNewWindow(true, request.configuration);
            if (!popup) return nullptr;
            adoptAppIdentity(*popup);
            if (decision.popupPageSize) popup->setPageSize(decision.popupPageSize->width, decision.popupPageSize->height);
            popup->showWindow();
            popup->revealRequestedPage();
            popup->window().present();
            return popup->webView();
        }
    }
    auto& tab = makeTab(request.configuration);
    auto* view = tab.webView().view();
    if (!request.awaitsReadyToShow) {
        selectTab(tab);
        revealRequestedPage();
        return view;
    }
    struct Pending {
        WeakRef<WorkspaceController> window;
        std::string tabID;
        int chromeWidth, chromeHeight;
    };
    // The engine asks for the page size plus what surrounds the opener's page in its window.
    auto* openerView = opener.webView().widget();
    const int chromeWidth = std::max(0, window().get_width() - gtk_widget_get_width(openerView));
    const int chromeHeight = std::max(0, window().get_height() - gtk_widget_get_height(openerView));
    g_object_set_data_full(G_OBJECT(view), kPendingPlacement, new Pending{anchor_.ref(), tab.id, chromeWidth, chromeHeight},
                           [](gpointer data) { delete static_cast<Pending*>(data); });
    auto placeWhenReady = +[](WebKitWebView* view, gpointer) {
        auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(view), kPendingPlacement));
        if (!pending) return;
        auto* window = pending->window.get();
        std::string id = pending->tabID;
        const int chromeWidth = pending->chromeWidth;
        const int chromeHeight = pending->chromeHeight;
        g_object_set_data(G_OBJECT(view), kPendingPlacement, nullptr);
        if (window) window->placeRequestedPage(id, chromeWidth, chromeHeight);
    };
    tab.observations.emplace_back(view, g_signal_connect(view, "ready-to-show", G_CALLBACK(placeWhenReady), nullptr));
    return view;
}

void WorkspaceController::placeRequestedPage(const std::string& tabID, int chromeWidth, int chromeHeight) {
    auto* requested = tab(tabID);
    if (!requested) return;
    auto* properties = webkit_web_view_get_window_properties(requested->webView().view());
    GdkRectangle geometry{0, 0, 0, 0};
    if (properties) webkit_window_properties_get_geometry(properties, &geometry);
    // Without a size of its own the engine reports the frame of the window the page sits in, side by side.
    auto given = [&](int value, int chrome, std::initializer_list<int> frames) -> std::optional<double> {
        if (value <= 0) return std::nullopt;
        for (int frame : frames)
            if (value == frame) return std::nullopt;
        return std::max(1, value - chrome);
    };
    const auto width = given(geometry.width, chromeWidth, {window().get_width(), webContainer_.get_width(), layout_->view().get_width()});
    const auto height = given(geometry.height, chromeHeight, {window().get_height(), webContainer_.get_height(), layout_->view().get_height()});
    const auto decision = decideWindowRequest(isApp_, width, height);
    if (decision.opensTab || !makeNewWindow) {
        selectTab(*requested);
        revealRequestedPage();
        return;
    }
    // A sized request: the page moves into a popup window of that size.
    auto owned = tabList_.remove(tabID);
    owned->detachFromWindow();
    takeOffScreen(*owned);
    auto popup = makeNewWindow(true, std::nullopt);
    if (!popup) return;
    popup->adoptMovedTab(std::move(owned));
    adoptAppIdentity(*popup);
    if (decision.popupPageSize) popup->setPageSize(decision.popupPageSize->width, decision.popupPageSize->height);
    popup->showWindow();
    popup->revealRequestedPage();
    popup->window().present();
    refreshPresentation(true);
}

void WorkspaceController::revealRequestedPage() {
    if (!selectedTab()) return;
    hideQuickOpen();
    tutorialLabel_.set_visible(false);
    setWebViewHidden(*selectedTab(), false);
}

}  // namespace quenmar
