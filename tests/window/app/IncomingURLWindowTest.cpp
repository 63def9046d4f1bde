// The application in the test process: an address from outside never lands in a popup window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "app/gtk/QuenmarApplication.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {

std::vector<std::shared_ptr<WorkspaceController>> workspaces() {
    std::vector<std::shared_ptr<WorkspaceController>> found;
    for (const auto& controller : QMWindowController::openWindowControllers())
        if (auto workspace = std::dynamic_pointer_cast<WorkspaceController>(controller)) found.push_back(workspace);
    return found;
}

bool hasTabAt(const WorkspaceController& workspace, const std::string& path) {
    for (const auto& tab : workspace.tabs())
        if (tab->url().value_or("").find(path) != std::string::npos) return true;
    return false;
}

TEST(IncomingURLWindow, AddressesHandedOverWhileStartingOpenAfterTheFirstWindowInOrder) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    test::TempDir dir;
    test::LoopbackServer server;
    server.route("/first", test::HttpResponse::page("First"));
    server.route("/second", test::HttpResponse::page("Second"));
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
    auto application = QuenmarApplication::create(false);
    // Handed over before the application has started: kept until its first window exists.
    application->openURLs({server.url("/first"), "mailto:someone@example.com", "ftp://127.0.0.1/file", "file:///", server.url("/second")});
    EXPECT_TRUE(workspaces().empty());
    ASSERT_TRUE(application->register_application());
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/first").size() == 1 && server.requestsFor("/second").size() == 1; }));

    // One window, the launch's own, with the two pages in the order handed over and the last one shown.
    const auto open = workspaces();
    ASSERT_EQ(open.size(), 1u);
    std::vector<std::string> paths;
    for (const auto& tab : open.front()->tabs()) {
        const auto url = tab->url().value_or("");
        paths.push_back(url.substr(url.rfind('/')));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/first", "/second"}));
    ASSERT_TRUE(open.front()->selectedTab());
    EXPECT_EQ(open.front()->selectedTab(), open.front()->tabs().back().get());

    for (const auto& controller : std::vector(QMWindowController::openWindowControllers())) controller->close();
    test::settleMainLoop();
    QMWindowController::openWindowControllers().clear();
    BrowserSettings::setShared(nullptr);
}

// Many addresses at once: the last one is shown at once; the others' views and pages come on later turns.
TEST(IncomingURLWindow, ABurstOfAddressesShowsTheLastAndLoadsTheOthersOnLaterTurns) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    test::TempDir dir;
    test::LoopbackServer server;
    server.route("/start", test::HttpResponse::page("Start"));
    constexpr int count = 6;
    for (int i = 0; i < count; ++i) server.route("/burst" + std::to_string(i), test::HttpResponse::page("Burst " + std::to_string(i)));
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
    auto application = QuenmarApplication::create(false);
    application->openURLs({server.url("/start")});
    ASSERT_TRUE(application->register_application());
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsFor("/start").empty(); }));
    ASSERT_EQ(workspaces().size(), 1u);
    auto window = workspaces().front();

    std::vector<std::string> burst;
    for (int i = 0; i < count; ++i) burst.push_back(server.url("/burst" + std::to_string(i)));
    application->openURLs(burst);
    // Within the same turn: one new view, the shown tab's.
    ASSERT_EQ(window->tabs().size(), static_cast<std::size_t>(count + 1));
    ASSERT_TRUE(window->selectedTab());
    EXPECT_EQ(window->selectedTab()->url().value_or(""), burst.back());
    for (const auto& tab : window->tabs()) {
        const auto url = tab->url().value_or("");
        if (url.find("/burst") != std::string::npos) {
            EXPECT_EQ(tab->hasWebView(), url == burst.back()) << url;
        }
    }

    // Every page loads in the end, each once, the tabs in the order handed over.
    ASSERT_TRUE(test::waitUntil([&] {
        for (int i = 0; i < count; ++i)
            if (server.requestsFor("/burst" + std::to_string(i)).empty()) return false;
        return true;
    }));
    std::vector<std::string> order;
    for (const auto& tab : window->tabs()) order.push_back(tab->url().value_or(""));
    order.erase(order.begin());
    EXPECT_EQ(order, burst);
    for (int i = 0; i < count; ++i) EXPECT_EQ(server.requestsFor("/burst" + std::to_string(i)).size(), 1u) << i;
    EXPECT_EQ(window->selectedTab()->url().value_or(""), burst.back());

    for (const auto& controller : std::vector(QMWindowController::openWindowControllers())) controller->close();
    test::settleMainLoop();
    QMWindowController::openWindowControllers().clear();
    BrowserSettings::setShared(nullptr);
}

TEST(IncomingURLWindow, WithOnlyAPopupOpenAnOutsideAddressMakesABrowserWindow) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    test::TempDir dir;
    test::LoopbackServer server;
    server.route("/outside", test::HttpResponse::page("Outside Page"));
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
    auto application = QuenmarApplication::create(false);
    ASSERT_TRUE(application->register_application());
    ASSERT_TRUE(test::waitUntil([] { return workspaces().size() == 1; }));
    // Shown first: closing a window before it has mapped once crashes in GTK later on.
    ASSERT_TRUE(test::waitForPaint(workspaces().front()->window()));

    // The launch window goes; a page's popup window is all that is left.
    ASSERT_EQ(workspaces().size(), 1u);
    auto popup = WorkspaceController::create(true);
    popup->registerAsOpen();
    popup->showWindow();
    workspaces().front()->close();
    ASSERT_TRUE(test::waitUntil([&] { return workspaces().size() == 1; }));
    ASSERT_EQ(workspaces(), std::vector{popup});
    const auto popupTabs = popup->tabs().size();

    application->openURLs({server.url("/outside"), "mailto:someone@example.com"});
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsFor("/outside").empty(); }));
    const auto open = workspaces();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(popup->tabs().size(), popupTabs);
    EXPECT_FALSE(open.back()->isPopup());
    EXPECT_TRUE(hasTabAt(*open.back(), "/outside"));

    // A later address goes to that browser window, not to a new one.
    application->openURLs({server.url("/outside?again")});
    EXPECT_TRUE(test::waitUntil([&] { return hasTabAt(*open.back(), "/outside?again"); }));
    EXPECT_EQ(workspaces().size(), 2u);

    for (const auto& controller : std::vector(QMWindowController::openWindowControllers())) controller->close();
    test::settleMainLoop();
    QMWindowController::openWindowControllers().clear();
    BrowserSettings::setShared(nullptr);
}

}  // namespace
}  // namespace quenmar
