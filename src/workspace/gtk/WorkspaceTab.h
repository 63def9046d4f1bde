#pragma once
// One browser tab: its page web view with the view's delegate and find controller, and what the window
// keeps about the page.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/QMItem.h"
#include "data/RecentlyClosed.h"
#include "data/WebsiteFaviconLoader.h"
#include "web/PageLoadError.h"
#include "web/TabRules.h"
#include "web/TabSchedules.h"
#include "web/gtk/BrowserController.h"
#include "web/gtk/BrowserFindController.h"
#include "extensions/store/gtk/BrowserExtensionStore.h"
#include "web/gtk/PictureInPicture.h"
#include "web/gtk/QMWebView.h"

namespace quenmar {

// Reports whether a page web view plays sound: once at once, then on every change. Not made where the
// engine gives no audio state.
class WebViewAudioObserver {
public:
    static std::unique_ptr<WebViewAudioObserver> make(QMWebView& webView, std::function<void(bool)> onChange);
    ~WebViewAudioObserver() = default;

private:
    WebViewAudioObserver(QMWebView& webView, std::function<void(bool)> onChange);
    static void changed(GObject*, GParamSpec*, gpointer self);
    QMWebView& webView_;
    std::function<void(bool)> onChange_;
    SignalConnection connection_;
};

class WorkspaceTab {
public:
    explicit WorkspaceTab(const WebViewConfiguration& configuration);
    // The observers go first: they watch the view.
    ~WorkspaceTab() {
        detachFromWindow();
        pictureInPictureObserver.reset();
    }
    WorkspaceTab(const WorkspaceTab&) = delete;
    WorkspaceTab& operator=(const WorkspaceTab&) = delete;

    const std::string id;
    std::optional<std::string> pinnedSiteID;
    std::string address;
    std::optional<PageLoadError> loadError;
    std::optional<std::string> pendingURL;
    std::optional<std::string> restoredTitle;
    // The page state to restore with pendingURL (a restored or reopened tab); nothing loads the URL afresh.
    PageStateRef pendingInteractionState;
    std::optional<std::string> inferredHTTPSURL;
    // Unloaded: the page is dropped (the view shows a blank page) or not loaded yet; `pendingURL` is the
    // address to load and `restoredTitle` the title to show when the tab is next shown.
    bool isUnloaded = false;
    bool bodyWithoutHTML = false;
    bool isPlayingAudio = false;
    bool mutesAudio = false;
    double volume = 1.0;
    // Unload schedules: at most one of a timed unload and an unload when the sound ends.
    std::optional<SidebarSchedule> unloadSchedule;
    bool unloadsWhenSoundEnds = false;
    std::optional<MediaProgress> mediaProgress;  // the last sample of the playing media

    // The page's view with its delegate, find controller and picture-in-picture observer, made when first
    // asked for: a tab that has never been shown costs none of them. `onWebViewMade` (the window's wiring)
    // runs once they exist.
    QMWebView& webView() { return ensureWebView(), *webView_; }
    BrowserController& browser() { return ensureWebView(), *browser_; }
    BrowserFindController& findController() { return ensureWebView(), *findController_; }
    bool hasWebView() const { return webView_ != nullptr; }
    std::function<void(WorkspaceTab&)> onWebViewMade;
    // The data store the page uses or will use.
    WebKitNetworkSession* session() const;
    std::unique_ptr<WebViewPictureInPictureObserver> pictureInPictureObserver;
    // What the window hears of the page while it shows the tab.
    struct PageEvents {
        // Something the tab's row shows: address, site icon, capture, back and forward, picture in picture.
        std::function<void()> changed;
        std::function<void()> titleChanged;
        std::function<void(bool isLoading)> loadingChanged;  // also told once at once
        // After the audio observer has stored the new state.
        std::function<void()> playingAudioChanged;
    };
    // The tab follows its page for the window from now on (the view is made).
    void attachToWindow(PageEvents events);
    // Ends what a window connected: the page events, its observations and callbacks of the view, the audio
    // observer it made, and a site icon still being looked for.
    void detachFromWindow();
    // Made by the window when it wires the tab.
    std::unique_ptr<WebViewAudioObserver> audioObserver;

    // What the window keeps about the page: the source view's texts, the opened item, the site icon, the
    // error view laid over the page and the observations of the web view.
    std::string status;
    std::string headers;
    std::string source;
    // A load has started and its answer has not come: the texts above are still the previous page's.
    bool awaitsResponse = false;
    bool canCacheCurrentDocument = false;
    QMItemRef openedItem;
    std::unique_ptr<BrowserExtensionStore> extensionStore;  // the store's install button; browser windows only
    std::shared_ptr<const FaviconIcon> favicon;
    // The loaded page's icon: the cached one at once, then the one the page declares.
    void loadFavicon();
    // The page moves on: its icon goes, and a search still going ends.
    void dropFavicon();
    Gtk::Widget* loadErrorView = nullptr;  // a child of the find container while shown
    // The window's observations of the view, ended when the tab leaves it.
    std::vector<SignalConnection> observations;

    bool isPinned() const { return pinnedSiteID.has_value(); }
    bool isPrivate() const { return !isPersistent(session()); }
    std::optional<std::string> url() const;
    std::string title() const;
    void updateAddress();
    // For pages this tab opens: a private tab's pages share its data store.
    WebViewConfiguration makeSiblingConfiguration();

private:
    TabFacts facts() const;
    void ensureWebView();
    void observe(gpointer instance, const char* signal, GCallback callback, GConnectFlags flags = GConnectFlags(0));
    void changed() const {
        if (events_.changed) events_.changed();
    }
    void addressDidChange();
    void titleDidChange();
    void loadingDidChange();

    // Kept until the view is made; a page opened by another page gets its view at once (it shares the
    // opener's process, and the opener may go).
    WebViewConfiguration configuration_;
    // Declaration order is teardown order reversed: the delegates go before the view they watch.
    std::unique_ptr<QMWebView> webView_;
    std::unique_ptr<BrowserController> browser_;
    std::unique_ptr<BrowserFindController> findController_;
    std::unique_ptr<WebsiteFaviconLoader> faviconLoader_;
    PageEvents events_;
};

}  // namespace quenmar
