// The workspace window in the test process: real page web views against a loopback server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "web/BrowserNetworkMonitor.h"
#include "web/gtk/BrowserErrorView.h"
#include "../support/GtkTestSupport.h"
#include "support/LoopbackServer.h"
#include "../web/SelfSignedCertificate.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// Drops the connection of the first requests for "/" before a byte of answer; answers every later one with the
// page.
class DroppingServer {
public:
    explicit DroppingServer(std::string page, int drops = 1) {
        server_.route("/", [this, page = std::move(page), drops](const HttpRequest&) {
            HttpResponse response{200, "text/html", page};
            response.dropsConnection = ++served_ <= drops;
            return response;
        });
    }
    std::string url() const { return server_.url("/"); }
    // Requests read so far, the dropped ones included.
    int requests() const { return static_cast<int>(server_.requestsFor("/").size()); }

private:
    std::atomic<int> served_{0};
    LoopbackServer server_;
};

class WorkspaceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/a", "/b", "/c", "/d"})
            server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title>page"});
        // The system's first report comes on the loop; then the test decides whether the machine is online.
        (void)BrowserNetworkMonitor::shared();
        ASSERT_TRUE(waitUntil([] { return BrowserNetworkMonitor::shared().isOnline().has_value(); }));
        BrowserNetworkMonitor::shared().update(true);
        window = &windows.make();
    }
    int requestsFor(const std::string& path) const {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == path;
        return count;
    }
    static bool isLoading(WorkspaceTab& tab) { return webkit_web_view_is_loading(tab.webView().view()); }
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const auto& tab : window->layout().presentation().tabs) result.push_back(tab.title);
        return result;
    }

    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

TEST_F(WorkspaceWindowTest, NewSelectCloseReorderDuplicateAndMoveTabs) {
    ASSERT_EQ(window->tabs().size(), 1u);
    EXPECT_TRUE(window->pageArea().isTutorialVisible());
    // The quick-open panel covers the hint while it shows: the hint steps aside and comes back after it.
    window->quickOpen().show(std::nullopt);
    EXPECT_FALSE(window->pageArea().isTutorialVisible()) << "the hint shows half hidden under the quick-open panel";
    window->quickOpen().hide();
    EXPECT_TRUE(window->pageArea().isTutorialVisible());
    window->open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    EXPECT_EQ(window->tabs().size(), 1u);  // the empty tab was reused
    window->newBrowserTab(false);
    EXPECT_EQ(window->tabs().size(), 2u);
    EXPECT_TRUE(window->quickOpen().isVisible());
    window->open(server.url("/b"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    EXPECT_EQ(window->tabs().size(), 2u);
    window->duplicateTab(window->selectedTab()->id);
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    EXPECT_EQ(window->tabs().size(), 3u);
    EXPECT_EQ(window->tabs()[2].get(), window->selectedTab());
    EXPECT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"Page a", "Page b", "Page b"}; }));
    window->moveTab(window->tabs()[0]->id, 2);
    EXPECT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"Page b", "Page b", "Page a"}; }));
    window->selectTab(*window->tabs()[2]);
    EXPECT_EQ(window->window().get_title(), "Page a");
    window->closeTab(window->selectedTab()->id);
    EXPECT_EQ(window->tabs().size(), 2u);
    EXPECT_EQ(window->selectedTab(), window->tabs()[1].get());  // the new last tab

    auto* moving = window->selectedTab();
    window->moveTabToNewWindow(moving->id);
    ASSERT_EQ(windows.all().size(), 2u);
    auto& other = *windows.all().back();
    EXPECT_EQ(window->tabs().size(), 1u);
    ASSERT_EQ(other.tabs().size(), 1u);
    EXPECT_EQ(other.selectedTab(), moving);  // the same page, not a reload
    EXPECT_EQ(requestsFor("/b"), 2);
    // The moved tab reports to its new window only.
    const auto oldTitle = window->window().get_title();
    webkit_web_view_load_uri(moving->webView().view(), server.url("/c").c_str());
    ASSERT_TRUE(waitForLoad(*moving, server.url("/c")));
    EXPECT_TRUE(waitUntil([&] { return other.window().get_title() == "Page c"; }));
    EXPECT_EQ(window->window().get_title(), oldTitle);

    // A private tab has its own store; a new tab opened from it shares it.
    window->newBrowserTab(true);
    auto* privateTab = window->selectedTab();
    EXPECT_TRUE(privateTab->isPrivate());
    window->newBrowserTab(false);
    EXPECT_EQ(window->selectedTab()->webView().session(), privateTab->webView().session());
    window->newBrowserTab(true);
    EXPECT_NE(window->selectedTab()->webView().session(), privateTab->webView().session());
}

TEST_F(WorkspaceWindowTest, DeferredTabsLoadOnlyWhenShown) {
    window->open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    auto& second = window->makeTab(std::nullopt, 0, true);
    second.pendingURL = server.url("/c");
    second.isUnloaded = true;
    auto& third = window->makeTab(std::nullopt, 0, true);
    third.pendingURL = server.url("/d");
    third.isUnloaded = true;
    letTimePass(0.5);  // neither loads while hidden
    EXPECT_EQ(requestsFor("/c") + requestsFor("/d"), 0);
    window->selectTab(second);
    ASSERT_TRUE(waitForLoad(second, server.url("/c")));
    EXPECT_FALSE(second.isUnloaded);
    EXPECT_EQ(requestsFor("/d"), 0);
}

TEST_F(WorkspaceWindowTest, OutsideAddressSwitchesToTheOpenTabOfTheSamePage) {
    // A host name with letters, so that its case can differ.
    const auto named = "http://localhost:" + std::to_string(server.port()) + "/a";
    window->open(named);
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), named));
    auto* first = window->selectedTab();
    window->open(server.url("/b"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    ASSERT_EQ(window->tabs().size(), 2u);
    // Same normalised address (scheme and host case), normal privacy: the first tab is selected, nothing loads.
    window->open("HTTP://LocalHost:" + std::to_string(server.port()) + "/a");
    EXPECT_EQ(window->selectedTab(), first);
    EXPECT_EQ(window->tabs().size(), 2u);
    letTimePass(0.3);  // nothing loads
    EXPECT_EQ(requestsFor("/a"), 1);
    // A private tab showing the page does not match an outside address.
    window->newBrowserTab(true);
    window->open(server.url("/c"), true);
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/c")));
    window->selectTab(*window->tabs()[0]);
    window->open(server.url("/c"));
    EXPECT_FALSE(window->selectedTab()->isPrivate());
    EXPECT_EQ(window->tabs().size(), 4u);
}

// The test process is not a bundle, so it has no data directory and its history goes nowhere: that the visits
// reach "items.json", and a private tab's do not, is shown by the program tests. Here: what the tab keeps.
TEST_F(WorkspaceWindowTest, FinishedPagesBecomeTheTabsOpenedItemWithTheirTitleAlsoInPrivateTabs) {
    window->open(server.url("/a"));
    auto& tab = *window->selectedTab();
    ASSERT_TRUE(waitForLoad(tab, server.url("/a")));
    ASSERT_TRUE(waitUntil([&] { return tab.openedItem && tab.openedItem->title == std::optional<std::string>("Page a"); }))
        << (tab.openedItem ? tab.openedItem->content() + " / " + tab.openedItem->title.value_or("(none)") : "no item");
    EXPECT_EQ(tab.openedItem->content(), server.url("/a"));
    EXPECT_EQ(tab.openedItem->type(), "url");
    window->newBrowserTab(true);
    auto& privateTab = *window->selectedTab();
    window->open(server.url("/b"), true);
    ASSERT_TRUE(waitForLoad(privateTab, server.url("/b")));
    ASSERT_TRUE(waitUntil([&] { return privateTab.openedItem && privateTab.openedItem->title == std::optional<std::string>("Page b"); }));
    EXPECT_EQ(privateTab.openedItem->content(), server.url("/b"));
    // A page of another scheme leaves the opened item as it was.
    const auto before = privateTab.openedItem;
    privateTab.browser().load("about:blank");
    ASSERT_TRUE(waitForLoad(privateTab, "about:blank"));
    letTimePass(0.2);  // a wrong change of the opened item would have come with the load
    EXPECT_EQ(privateTab.openedItem, before);
}

TEST_F(WorkspaceWindowTest, ADroppedConnectionIsRetriedByItselfAndOfflineWaitsForTheNetwork) {
    DroppingServer dropping("<title>Recovered</title>back");
    window->open(dropping.url());
    auto& tab = *window->selectedTab();
    ASSERT_TRUE(waitUntil([&] { return tab.loadError.has_value(); }));
    const auto failedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(tab.loadError->code, url_error::networkConnectionLost) << tab.loadError->domain << " " << tab.loadError->localizedDescription;
    EXPECT_TRUE(tab.browser().isWaitingForConnection());
    auto* view = dynamic_cast<BrowserErrorView*>(tab.loadErrorView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->texts().title, "You’re Not Connected to the Internet");
    EXPECT_NE(view->texts().message.find("again automatically"), std::string::npos) << view->texts().message;
    EXPECT_FALSE(gtk_widget_get_visible(tab.webView().widget()));
    // Over the whole page area of the tab.
    EXPECT_TRUE(waitUntil([&] { return view->get_width() > 0; }));
    EXPECT_EQ(view->get_width(), tab.findController().container().get_width());
    EXPECT_EQ(view->get_height(), tab.findController().container().get_height());
    screenshotDisplay("workspace-error-view-waiting");

    // The first retry comes one second later, with no input.
    ASSERT_TRUE(waitUntil([&] { return tab.title() == "Recovered"; })) << tab.loadError->code;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - failedAt).count();
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, scaledSeconds(4.0));
    EXPECT_EQ(dropping.requests(), 2);
    EXPECT_FALSE(tab.loadError);
    EXPECT_EQ(tab.loadErrorView, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(tab.webView().widget()));

    // Offline: nothing is retried until the network comes back, then the series starts at one second.
    DroppingServer offline("<title>Online again</title>back");
    BrowserNetworkMonitor::shared().update(false);
    window->loadURLInSelectedTab(*Url::parse(offline.url()), nullptr, false);
    ASSERT_TRUE(waitUntil([&] { return tab.loadError.has_value(); }));
    letTimePass(2.5);  // past the first retry's second: nothing while offline
    EXPECT_TRUE(tab.loadError.has_value());
    EXPECT_EQ(offline.requests(), 1);
    BrowserNetworkMonitor::shared().update(true);
    ASSERT_TRUE(waitUntil([&] { return tab.title() == "Online again"; }));
    EXPECT_EQ(offline.requests(), 2);
}

TEST_F(WorkspaceWindowTest, ARetryFailingAgainKeepsTheErrorViewAndTheFindBarAndWaitsLonger) {
    DroppingServer dropping("<title>Recovered</title>back", 3);
    window->open(dropping.url());
    auto& tab = *window->selectedTab();
    ASSERT_TRUE(waitUntil([&] { return tab.loadError.has_value(); }));
    auto* first = tab.loadErrorView;
    ASSERT_NE(first, nullptr);
    tab.findController().showBar();
    ASSERT_TRUE(waitUntil([&] { return dropping.requests() == 2 && tab.loadError && !isLoading(tab); }));
    EXPECT_EQ(tab.loadErrorView, first) << "the same texts again: no new view";
    EXPECT_TRUE(tab.findController().session().isBarVisible());
    EXPECT_EQ(tab.browser().recovery().attempt(), 1);
    EXPECT_TRUE(tab.browser().isWaitingForConnection());
    // The second retry waits five seconds.
    letTimePass(3, 4.5);
    EXPECT_EQ(dropping.requests(), 2);
}

TEST_F(WorkspaceWindowTest, AFailedTabInTheBackgroundRetriesOnlyOnceShownAgain) {
    DroppingServer dropping("<title>Recovered</title>back");
    window->open(dropping.url());
    auto& tab = *window->selectedTab();
    ASSERT_TRUE(waitUntil([&] { return tab.loadError.has_value(); }));
    window->newBrowserTab(false);
    letTimePass(2);  // past the first retry's second
    EXPECT_EQ(dropping.requests(), 1);
    EXPECT_TRUE(tab.browser().isWaitingForConnection());
    window->selectTab(tab);
    EXPECT_TRUE(waitUntil([&] { return tab.title() == "Recovered"; }));
    EXPECT_EQ(dropping.requests(), 2);
}

TEST_F(WorkspaceWindowTest, AnInferredHTTPSAddressFallsBackToHTTP) {
    // The page server speaks plain HTTP, so the secure load fails and the address made from typed text is tried
    // over http, without an error view on the way.
    auto https = *Url::parse("https://127.0.0.1:" + std::to_string(server.port()) + "/a");
    window->loadURLInSelectedTab(https, nullptr, true);
    auto& tab = *window->selectedTab();
    bool errorShown = false;
    ASSERT_TRUE(waitUntil([&] {
        errorShown = errorShown || tab.loadErrorView;
        return isIdle(tab.webView().view()) && tab.webView().uri() == server.url("/a");
    }));
    EXPECT_FALSE(errorShown);
    EXPECT_FALSE(tab.loadError);
    EXPECT_EQ(tab.address, server.url("/a"));
    EXPECT_FALSE(tab.inferredHTTPSURL);
    EXPECT_TRUE(waitUntil([&] { return tab.title() == "Page a"; }));
    // Typed with https on purpose: the error view shows instead.
    window->loadURLInSelectedTab(https, nullptr, false);
    ASSERT_TRUE(waitUntil([&] { return tab.loadError.has_value() && isIdle(tab.webView().view()); }));
    EXPECT_EQ(tab.loadError->code, url_error::secureConnectionFailed) << tab.loadError->domain << " " << tab.loadError->localizedDescription;
    auto* view = dynamic_cast<BrowserErrorView*>(tab.loadErrorView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->texts().title, "Quenmar Can’t Establish a Secure Connection");
    EXPECT_EQ(requestsFor("/a"), 1);
}

// The names of the error view's buttons, in order.
std::vector<std::string> buttonNames(Gtk::Widget& view) {
    std::vector<std::string> names;
    for (auto* child = view.get_first_child(); child; child = child->get_next_sibling())
        if (dynamic_cast<Gtk::Button*>(child)) names.push_back(child->get_name());
    return names;
}

TEST_F(WorkspaceWindowTest, ACertificateErrorOffersItsActionsAndGoBackShowsThePreviousPage) {
    SelfSignedCertificate certificate;
    LoopbackServer secure(certificate.certificate(), certificate.key());
    secure.route("/secure", {200, "text/html", "<title>Secure</title>secure"});
    window->open(server.url("/a"));
    auto& tab = *window->selectedTab();
    ASSERT_TRUE(waitForLoad(tab, server.url("/a")));
    window->loadURLInSelectedTab(*Url::parse(secure.url("/secure")), nullptr, false);
    ASSERT_TRUE(waitUntil([&] { return tab.loadError.has_value() && isIdle(tab.webView().view()); }))
        << "error shown: " << tab.loadError.has_value() << ", loading: " << !isIdle(tab.webView().view()) << ", address: " << tab.webView().uri().value_or("none")
        << ", requests to the secure server: " << secure.requests().size();
    auto* view = dynamic_cast<BrowserErrorView*>(tab.loadErrorView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->texts().title, "This Connection Is Not Private");
    EXPECT_NE(view->texts().message.find("really “127.0.0.1”"), std::string::npos) << view->texts().message;
    EXPECT_EQ(buttonNames(*view), (std::vector<std::string>{"browser-error-go-back", "browser-error-show-certificate",
                                                            "browser-error-visit-website"}));
    EXPECT_EQ(window->window().get_title(), "127.0.0.1");
    ASSERT_TRUE(waitForPaint(window->window()));
    screenshotDisplay("workspace-certificate-error-view");

    // "Go Back" shows the page that was there, without loading anything.
    view->performAction(0);
    EXPECT_FALSE(tab.loadError);
    EXPECT_EQ(tab.loadErrorView, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(tab.webView().widget()));
    EXPECT_EQ(tab.webView().uri(), server.url("/a"));
    EXPECT_EQ(window->window().get_title(), "Page a");
    letTimePass(0.3);  // nothing loads
    EXPECT_EQ(requestsFor("/a"), 1);

    // A tab that showed nothing before has nothing to go back to.
    window->newBrowserTab(false);
    auto& fresh = *window->selectedTab();
    window->loadURLInSelectedTab(*Url::parse(secure.url("/secure")), nullptr, false);
    ASSERT_TRUE(waitUntil([&] { return fresh.loadError.has_value() && isIdle(fresh.webView().view()); }));
    ASSERT_NE(fresh.loadErrorView, nullptr);
    EXPECT_EQ(buttonNames(*fresh.loadErrorView),
              (std::vector<std::string>{"browser-error-show-certificate", "browser-error-visit-website"}));
}

}  // namespace
}  // namespace quenmar::test
