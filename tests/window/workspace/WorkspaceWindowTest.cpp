// The workspace window in the test process: real page web views against a loopback server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>
#include "data/SystemService.h"

#include "data/HistoryStore.h"
#include "web/BrowserNetworkMonitor.h"
#include "web/gtk/BrowserErrorView.h"
#include "../support/GtkTestSupport.h"
#include "../web/PageServer.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// Drops the first connection without a byte, answers every later one with the page.
class DroppingServer {
public:
    explicit DroppingServer(std::string page) : page_(std::move(page)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                int client = accept(listener_, nullptr, nullptr);
                if (client < 0) return;
                if (connections_++ > 0) {
                    char buffer[4096];
                    (void)read(client, buffer, sizeof buffer);
                    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                              std::to_string(page_.size()) + "\r\n\r\n" + page_;
                    (void)write(client, reply.data(), reply.size());
                }
                close(client);
            }
        });
    }
    ~DroppingServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int connections() const { return connections_; }

private:
    std::string page_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

class WorkspaceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/a", "/b", "/c", "/d"})
            server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title>page"});
        BrowserNetworkMonitor::shared().update(true);
        (void)SystemService::dataDirectory("Data");
        window = &windows.make();
    }
    int requestsFor(const std::string& path) const {
        int count = 0;
        for (const auto& request : server.requests()) count += request == path;
        return count;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const auto& tab : window->layout().presentation().tabs) result.push_back(tab.title);
        return result;
    }

    PageServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

TEST_F(WorkspaceWindowTest, NewSelectCloseReorderDuplicateAndMoveTabs) {
    ASSERT_EQ(window->tabs().size(), 1u);
    EXPECT_TRUE(window->isTutorialVisible());
    window->open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    EXPECT_EQ(window->tabs().size(), 1u);  // the empty tab was reused
    window->newBrowserTab(false);
    EXPECT_EQ(window->tabs().size(), 2u);
    EXPECT_TRUE(window->isQuickOpenVisible());
    window->open(server.url("/b"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    EXPECT_EQ(window->tabs().size(), 2u);
    window->duplicateTab(window->selectedTab()->id);
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    EXPECT_EQ(window->tabs().size(), 3u);
    EXPECT_EQ(window->tabs()[2].get(), window->selectedTab());
    EXPECT_TRUE(runUntil([&] { return titles() == std::vector<std::string>{"Page a", "Page b", "Page b"}; }));
    window->moveTab(window->tabs()[0]->id, 2);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Page b", "Page b", "Page a"}));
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
    runFor(0.5);
    EXPECT_EQ(requestsFor("/c") + requestsFor("/d"), 0);
    window->selectTab(second);
    ASSERT_TRUE(waitForLoad(second, server.url("/c")));
    EXPECT_FALSE(second.isUnloaded);
    EXPECT_EQ(requestsFor("/d"), 0);
}

TEST_F(WorkspaceWindowTest, OutsideAddressSwitchesToTheOpenTabOfTheSamePage) {
    window->open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    auto* first = window->selectedTab();
    window->open(server.url("/b"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    ASSERT_EQ(window->tabs().size(), 2u);
    // Same normalised address (host case), normal privacy: the first tab is selected, nothing loads.
    auto upper = server.url("/a");
    upper.replace(upper.find("127.0.0.1"), 9, "127.0.0.1");
    window->open("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/a");
    EXPECT_EQ(window->selectedTab(), first);
    EXPECT_EQ(window->tabs().size(), 2u);
    runFor(0.3);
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

TEST_F(WorkspaceWindowTest, DISABLED_FinishedPagesAreRecordedInTheHistoryExceptInPrivateTabs) {
    window->open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    ASSERT_TRUE(runUntil([&] {
        for (const auto& item : SystemService::loadHistory())
            if (item->content() == server.url("/a") && item->title == std::optional<std::string>("Page a")) return true;
        return false;
    }));
    EXPECT_TRUE(window->selectedTab()->openedItem);
    window->newBrowserTab(true);
    window->open(server.url("/b"), true);
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    runFor(0.5);
    for (const auto& item : SystemService::loadHistory()) EXPECT_NE(item->content(), server.url("/b"));
    ASSERT_TRUE(window->selectedTab()->openedItem);  // the private tab still knows what it opened
    EXPECT_EQ(window->selectedTab()->openedItem->content(), server.url("/b"));
}

TEST_F(WorkspaceWindowTest, DISABLED_ADroppedConnectionIsRetriedByItselfAndOfflineWaitsForTheNetwork) {
    DroppingServer dropping("<title>Recovered</title>back");
    window->open(dropping.url());
    auto& tab = *window->selectedTab();
    ASSERT_TRUE(runUntil([&] { return tab.loadError.has_value(); }));
    EXPECT_TRUE(tab.browser().isWaitingForConnection() || tab.browser().recovery().attempt() >= 0);
    auto* view = dynamic_cast<BrowserErrorView*>(tab.loadErrorView);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->texts().title.empty());
    screenshotDisplay("workspace-error-view");
    // The first retry comes one second later, with no input.
    ASSERT_TRUE(runUntil([&] { return tab.title() == "Recovered"; }, 10)) << tab.loadError->code;
    EXPECT_EQ(dropping.connections(), 2);
    EXPECT_FALSE(tab.loadError);
    EXPECT_EQ(tab.loadErrorView, nullptr);

    // Offline: nothing is retried until the network comes back.
    DroppingServer offline("<title>Online again</title>back");
    BrowserNetworkMonitor::shared().update(false);
    window->loadURLInSelectedTab(*Url::parse(offline.url()), nullptr, false);
    ASSERT_TRUE(runUntil([&] { return tab.loadError.has_value(); }));
    runFor(2.5);
    EXPECT_TRUE(tab.loadError.has_value());
    EXPECT_EQ(offline.connections(), 1);
    BrowserNetworkMonitor::shared().update(true);
    ASSERT_TRUE(runUntil([&] { return tab.title() == "Online again"; }, 10));
}

TEST_F(WorkspaceWindowTest, DISABLED_AnInferredHTTPSAddressFallsBackToHTTP) {
    // The page server speaks plain HTTP, so the secure load fails and the typed address is tried over http.
    auto https = *Url::parse("https://127.0.0.1:" + std::to_string(server.port()) + "/a");
    window->loadURLInSelectedTab(https, nullptr, true);
    auto& tab = *window->selectedTab();
    ASSERT_TRUE(waitForLoad(tab, server.url("/a")));
    EXPECT_FALSE(tab.loadError);
    EXPECT_EQ(tab.address, server.url("/a"));
    // Typed with https on purpose: the error view shows instead.
    window->loadURLInSelectedTab(https, nullptr, false);
    ASSERT_TRUE(runUntil([&] { return tab.loadError.has_value(); }));
    EXPECT_NE(tab.loadErrorView, nullptr);
}

}  // namespace
}  // namespace quenmar::test
