// The running browser: tabs from outside addresses, history in items.json, private tabs that leave none,
// pages that load by themselves after a dropped connection, windows that pages open at the size they ask.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {
using test::HttpResponse;
constexpr auto page = &HttpResponse::page;

TEST(WorkspaceProgram, OutsideAddressesOpenTabsOnceAndVisitsAreRemembered) {
    test::LoopbackServer server;
    server.route("/a", page("Page Alpha"));
    server.route("/b", page("Page Beta"));
    test::ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/a")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page Alpha", 30)) << harness.output(browser);

    // A second address from outside opens a tab of its own; the first one again selects its open tab.
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/b")}), 20), 0);
    ASSERT_TRUE(harness.waitForWindowTitle("Page Beta", 20));
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/a")}), 20), 0);
    EXPECT_TRUE(harness.waitForWindowTitle("Page Alpha", 20));
    EXPECT_EQ(server.requestsFor("/a").size(), 1u) << "the open tab is shown again, not loaded a second time";
    harness.screenshot("workspace-two-tabs");

    const auto items = harness.dataDirectory() + "/Data/items.json";
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto text = test::readText(items);
            return text.find("Page Alpha") != std::string::npos && text.find("Page Beta") != std::string::npos;
        }))
        << test::readText(items);
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST(WorkspaceProgram, AddressesGivenAtLaunchOpenInOrderAndOtherSchemesAreDropped) {
    test::LoopbackServer server;
    server.route("/one", page("Page One"));
    server.route("/two", page("Page Two"));
    test::ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/one"), "mailto:someone@example.com", server.url("/two")});
    ASSERT_TRUE(server.waitForRequest("/two", 30)) << harness.output(browser);
    ASSERT_TRUE(server.waitForRequest("/one", 30));
    EXPECT_TRUE(harness.waitForWindowTitle("Page Two", 20));
    // Both pages load at once, so their requests may cross; the order is that of the tabs, as the session
    // written at termination shows.
    EXPECT_EQ(harness.terminate(browser), 0);
    const auto session = nlohmann::json::parse(test::readText(harness.dataDirectory() + "/Data/session.json"), nullptr, false);
    ASSERT_TRUE(session.is_object() && session["windows"].size() == 1u) << session.dump();
    std::vector<std::string> order;
    for (const auto& tab : session["windows"][0]["tabs"]) {
        const auto url = tab.value("url", std::string());
        for (const char* path : {"/one", "/two", "mailto:"}) {
            if (url.find(path) != std::string::npos) order.push_back(path);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"/one", "/two"}));
}

TEST(WorkspaceProgram, PrivateTabRecordsNoHistory) {
    test::LoopbackServer server;
    server.route("/public", page("Public Page"));
    server.route("/secret", page("Secret Page"));
    test::ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/public")});
    ASSERT_TRUE(harness.waitForWindowTitle("Public Page", 30)) << harness.output(browser);
    harness.runCommand("xdotool search --onlyvisible --name 'Public Page' windowactivate --sync 2>/dev/null; xdotool key ctrl+shift+n");
    // The new private tab, empty, gives the window another title.
    const bool opened = test::waitUntil(
        [&] {
            const auto titles = harness.windowTitles();
            return !titles.empty() && std::find(titles.begin(), titles.end(), "Public Page") == titles.end();
        },
        test::kWaitSeconds, 0.1);
    ASSERT_TRUE(opened) << "the key press for a private tab was lost";
    harness.runCommand("xdotool type --delay 20 '" + server.url("/secret") + "'; xdotool key Return");
    if (!server.waitForRequest("/secret")) {
        harness.screenshot("private-tab-typing");
        FAIL() << "the typed address was lost";
    }
    EXPECT_TRUE(harness.waitForWindowTitle("Secret Page", 20));
    const auto items = harness.dataDirectory() + "/Data/items.json";
    EXPECT_TRUE(test::waitUntil([&] { return test::readText(items).find("Public Page") != std::string::npos; }));
    // Give a wrongly recorded visit time to reach the file.
    test::letTimePass(2);
    EXPECT_EQ(test::readText(items).find("secret"), std::string::npos) << test::readText(items);
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST(WorkspaceProgram, APageWhoseConnectionDropsLoadsByItselfASecondLater) {
    test::LoopbackServer server;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    server.route("/flaky", [&](const test::HttpRequest&) {
        std::lock_guard lock(mutex);
        arrivals.push_back(std::chrono::steady_clock::now());
        if (arrivals.size() > 1) return page("Flaky Page");
        HttpResponse dropped;
        dropped.dropsConnection = true;
        return dropped;
    });
    test::ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/flaky")});
    ASSERT_TRUE(harness.waitForWindowTitle("Flaky Page", 30)) << harness.output(browser);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(arrivals.size(), 2u);
        const double gap = std::chrono::duration<double>(arrivals[1] - arrivals[0]).count();
        EXPECT_GE(gap, 0.9) << "retried before the first delay";
        EXPECT_LT(gap, 5.0) << "not retried after the first delay";
    }
    EXPECT_EQ(harness.terminate(browser), 0);
}

// A window a page opens after a click has the page size asked, clamped (200 by 100 gives 300 by 150), from
// the first time on: the menu bar's titles no longer hold it wider.
TEST(WorkspaceProgram, WindowsAPageOpensAfterAClickHaveThePageSizeItAsked) {
    test::LoopbackServer server;
    // Each click opens a window of its own, titled with its number.
    server.route("/opener", {200, "text/html; charset=utf-8",
                             "<html><head><title>Opener Page</title></head><body style='margin:0'><button style='width:100vw;height:100vh' "
                             "onclick=\"window.open('/small' + (++window.opened), '_blank', 'width=200,height=100')\">open</button>"
                             "<script>window.opened = 0</script></body></html>"});
    for (const char* number : {"1", "2"})
        server.route(std::string("/small") + number,
                     {200, "text/html; charset=utf-8",
                      std::string("<html><head><title>Small Page ") + number +
                          "</title></head><body style='margin:0;background:#ff0000;height:100vh'></body></html>"});
    test::ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/opener")});
    ASSERT_TRUE(harness.waitForWindowTitle("Opener Page", 30)) << harness.output(browser);
    const auto opener = test::windowGeometry(harness, "Opener Page");
    const auto isRed = [](const test::Shot& shot, int x, int y) {
        const auto* p = test::pixel(shot, x, y);
        return p && p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    for (const std::string number : {"1", "2"}) {
        SCOPED_TRACE("window " + number);
        const std::string title = "Small Page " + number;
        // On the right part of the page, clear of the sidebar and of the small windows at the screen's corner.
        harness.runCommand("xdotool mousemove --sync " + std::to_string(opener.x + opener.width * 3 / 4) + " " +
                           std::to_string(opener.y + opener.height * 3 / 4) + " click 1");
        ASSERT_TRUE(harness.waitForWindowTitle(title, 20)) << harness.output(browser);
        // The red page, measured across and down its middle once the window has its size.
        test::WindowGeometry popup;
        int width = 0, height = 0;
        test::waitUntil([&] {
            popup = test::windowGeometry(harness, title);
            const auto shot = test::loadShot(harness.screenshot("page-window-" + number));
            int left = popup.x + popup.width, right = -1, top = popup.y + popup.height, bottom = -1;
            const int middleY = popup.y + popup.height * 2 / 3;
            for (int x = popup.x; x < popup.x + popup.width; ++x)
                if (isRed(shot, x, middleY)) left = std::min(left, x), right = std::max(right, x);
            const int middleX = (left + right) / 2;
            for (int y = popup.y; y < popup.y + popup.height; ++y)
                if (isRed(shot, middleX, y)) top = std::min(top, y), bottom = std::max(bottom, y);
            width = right - left + 1, height = bottom - top + 1;
            return width == 300 && height == 150;
        }, 10, 0.3);
        EXPECT_EQ(width, 300) << "window " << popup.width << "x" << popup.height;
        EXPECT_EQ(height, 150) << "window " << popup.width << "x" << popup.height;
    }
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
