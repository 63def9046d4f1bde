// Closed tabs and windows come back: a tab where it was with its back-forward history, a window with its
// tabs and selection; a restored window loads only the tab it shows.
#include <gtest/gtest.h>

#include "data/RecentlyClosed.h"
#include "data/SystemService.h"
#include "web/BrowserNetworkMonitor.h"
#include "support/LoopbackServer.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// Each test gets a loopback server with four small pages, one open window, and an empty list of
// closed tabs and windows. The tests close a tab or window, let the shared RecentlyClosed bring it
// back, and judge the result by the tabs, the selection and the requests the server counted. That
// list and the window factory are shared beyond one fixture, so SetUp prepares both and TearDown
// clears both.
class RecentlyClosedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/a", "/b", "/c", "/d"})
            server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title>page"});
        BrowserNetworkMonitor::shared().update(true);
        (void)SystemService::dataDirectory("Data");
        while (RecentlyClosed::shared().popLast()) {
        }
        // A reopened window is made through this factory. It lands at the end of windows, where a
        // test finds it with all().back() and TearDown unregisters it.
        WorkspaceController::browserWindowFactory = [this] {
            windows.make();
            auto shared = windows.all().back();
            shared->registerAsOpen();
            return shared;
        };
        window = &windows.make();
        window->registerAsOpen();
    }
    void TearDown() override {
        // The factory holds this fixture's address, so it must be gone before the fixture is.
        WorkspaceController::browserWindowFactory = nullptr;
        for (auto& made : windows.all()) made->removeFromOpenWindowControllers();
        while (RecentlyClosed::shared().popLast()) {
        }
    }
    int requestsFor(const std::string& path) const {
        int count = 0;
        // The comparison adds 1 for an exact path match and 0 otherwise. The count runs from the
        // server's start, so a test that reloads a page compares it with an earlier count.
        for (const auto& request : server.requests()) count += request.path == path;
        return count;
    }
    std::vector<std::string> urls(WorkspaceController& controller) const {
        std::vector<std::string> result;
        // A tab without an address gives an empty string, which keeps the positions in step with
        // the tabs.
        for (const auto& tab : controller.tabs()) result.push_back(tab->url().value_or(""));
        return result;
    }

    // Members are destroyed in reverse order, so the windows go before the server their pages load
    // from.
    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

TEST_F(RecentlyClosedWindowTest, AClosedTabReturnsToItsPlaceWithItsHistory) {
    window->open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    window->openInNewTab(*Url::parse(server.url("/b")));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    // Loaded in the same tab as /b, so /b is the step back that must survive closing and
    // reopening.
    window->loadURLInSelectedTab(*Url::parse(server.url("/c")), nullptr, false);
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/c")));
    window->openInNewTab(*Url::parse(server.url("/d")));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/d")));

    window->closeTab(window->tabs()[1]->id, true);
    // Closing the tab at index 1 moved /d from 2 to 1, so the same index now closes /d.
    window->closeTab(window->tabs()[1]->id, false);  // not remembered
    ASSERT_EQ(RecentlyClosed::shared().entries().size(), 1u);
    EXPECT_EQ(RecentlyClosed::shared().validateReopenItem(workspace_windows::recentlyClosedWindows()).title, "Reopen Last Closed Tab");

    RecentlyClosed::shared().reopenLast(workspace_windows::recentlyClosedWindows());
    ASSERT_EQ(window->tabs().size(), 2u);
    auto& back = *window->tabs()[1];
    EXPECT_EQ(window->selectedTab(), &back);
    ASSERT_TRUE(waitForLoad(back, server.url("/c")));
    // A plain new load of /c would have nothing to go back to.
    EXPECT_TRUE(waitUntil([&] { return webkit_web_view_can_go_back(back.webView().view()); })) << "the page came back with its history";
    EXPECT_TRUE(RecentlyClosed::shared().entries().empty());
}

TEST_F(RecentlyClosedWindowTest, AClosedWindowReopensWithItsTabsAndLoadsOnlyTheSelectedOne) {
    auto& second = windows.make();
    windows.all().back()->registerAsOpen();
    second.open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*second.selectedTab(), server.url("/a")));
    second.openInNewTab(*Url::parse(server.url("/b")));
    ASSERT_TRUE(waitForLoad(*second.selectedTab(), server.url("/b")));
    // The tab opened last was selected until now; choosing the first shows that the selection
    // itself is stored.
    second.selectTab(*second.tabs()[0]);
    const auto record = second.session().sessionWindow();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->selectedIndex, 0);

    second.window().close();
    ASSERT_TRUE(waitUntil([] { return RecentlyClosed::shared().entries().size() == 1; }));
    EXPECT_EQ(RecentlyClosed::shared().validateReopenItem(workspace_windows::recentlyClosedWindows()).title, "Reopen Last Closed Window");
    // Both pages were already requested by the first window, so only the difference from these
    // counts tells what the reopened one loads.
    const int aBefore = requestsFor("/a"), bBefore = requestsFor("/b");

    RecentlyClosed::shared().reopenLast(workspace_windows::recentlyClosedWindows());
    auto& reopened = *windows.all().back();
    ASSERT_NE(&reopened, &second);
    EXPECT_EQ(urls(reopened), (std::vector<std::string>{server.url("/a"), server.url("/b")}));
    EXPECT_EQ(reopened.selectedTab(), reopened.tabs()[0].get());
    ASSERT_TRUE(waitForLoad(*reopened.tabs()[0], server.url("/a")));
    letTimePass(0.5);  // the other tab stays unloaded
    EXPECT_EQ(requestsFor("/b"), bBefore) << "the unselected tab waits until it is shown";
    EXPECT_EQ(requestsFor("/a"), aBefore + 1);
    reopened.selectTab(*reopened.tabs()[1]);
    EXPECT_TRUE(waitForLoad(*reopened.tabs()[1], server.url("/b")));
}

TEST_F(RecentlyClosedWindowTest, RestoreFillsTheEmptyTabAndKeepsUnloadedTabsUnloaded) {
    BrowserSessionWindow record;
    // The last value is isUnloaded. /c is stored as loaded but not selected, so it too must wait
    // until it is shown.
    record.tabs = {{*Url::parse(server.url("/a")), "Stored A", std::nullopt, true},
                   {*Url::parse(server.url("/b")), "Stored B", std::nullopt, false},
                   {*Url::parse(server.url("/c")), "Stored C", std::nullopt, false}};
    record.selectedIndex = 1;
    window->session().restoreWindow(record, {});
    ASSERT_EQ(window->tabs().size(), 3u) << "the window's empty tab took the first record";
    EXPECT_EQ(window->selectedTab(), window->tabs()[1].get());
    ASSERT_TRUE(waitForLoad(*window->tabs()[1], server.url("/b")));
    EXPECT_TRUE(window->tabs()[0]->isUnloaded);
    letTimePass(0.5);  // the other tabs stay unloaded
    // Counts can't be negative, so a sum of 0 means neither page was requested.
    EXPECT_EQ(requestsFor("/a") + requestsFor("/c"), 0);
    const auto saved = window->session().sessionWindow();
    ASSERT_TRUE(saved);
    // The page itself would have given "Page a"; the stored title stays because it was never
    // loaded.
    EXPECT_EQ(saved->tabs[0].title, "Stored A");
    EXPECT_EQ(saved->tabs[0].isUnloaded, true);
    EXPECT_EQ(saved->tabs[2].title, "Stored C");
    EXPECT_EQ(saved->selectedIndex, 1);
}

}  // namespace
}  // namespace quenmar::test
