// The running browser: tabs from outside addresses, history in items.json, private tabs that leave none,
// pages that load by themselves after a dropped connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"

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

}  // namespace
}  // namespace quenmar
