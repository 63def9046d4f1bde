// The running browser: a pinned site gets a tab in every window through the shared "pins.json", and a
// running pinned tab moved to another window keeps its page.
#include <gtest/gtest.h>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

namespace quenmar {
namespace {
using test::HttpResponse;

// Activates a window action of the running browser over its session bus.
std::string activate(const test::ProgramHarness& harness, int window, const std::string& action, const std::string& parameter) {
    return harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar/window/" +
                              std::to_string(window) + " --method org.gtk.Actions.Activate " + action + " \"[" + parameter +
                              "]\" \"{}\" 2>&1");
}

int titledWindows(const test::ProgramHarness& harness, const std::string& title) {
    int count = 0;
    for (const auto& name : harness.windowTitles()) count += name.find(title) != std::string::npos;
    return count;
}

TEST(PinsProgram, APinnedSiteHasATabInEveryWindow) {
    test::LoopbackServer server;
    server.route("/a", HttpResponse::page("Page Alpha"));
    server.route("/b", HttpResponse::page("Page Beta"));
    test::ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/a")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page Alpha", 30)) << harness.output(browser);

    // Pin the page of the first window; the pin is stored for every window.
    activate(harness, 1, "togglePin", "<''>");
    const auto pins = harness.dataDirectory() + "/Data/pins.json";
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(pins).find(server.url("/a")) != std::string::npos; }))
        << harness.output(browser);

    // A second address opens a tab of its own in the same window.
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/b")}), 20), 0);
    ASSERT_TRUE(harness.waitForWindowTitle("Page Beta", 20));

    // A new window starts with the pin's tab, unloaded: nothing is requested until it is shown.
    harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar "
                       "--method org.gtk.Actions.Activate newWorkspace \"[]\" \"{}\"");
    ASSERT_TRUE(test::waitUntil([&] { return harness.windowTitles().size() >= 2; }));
    EXPECT_EQ(server.requestsFor("/a").size(), 1u);
    activate(harness, 2, "selectTabAtIndex", "<0>");
    ASSERT_TRUE(test::waitUntil([&] { return titledWindows(harness, "Page Alpha") == 1; }))
        << harness.output(browser);
    EXPECT_TRUE(server.waitForRequest("/a", 5));
    EXPECT_TRUE(test::waitUntil([&] { return server.requestsFor("/a").size() == 2; }));
    harness.screenshot("pinned-site-in-two-windows");

    // The first window's running pinned tab moves to a window of its own and keeps its page.
    activate(harness, 1, "selectTabAtIndex", "<0>");
    ASSERT_TRUE(test::waitUntil([&] { return titledWindows(harness, "Page Alpha") == 2; }));
    activate(harness, 1, "moveSelectedTabToNewWindow", "");
    ASSERT_TRUE(test::waitUntil([&] { return harness.windowTitles().size() >= 3; })) << harness.output(browser);
    test::letTimePass(1.0);  // a wrong reload of the moved page would have been requested by now
    EXPECT_EQ(server.requestsFor("/a").size(), 2u) << "the moved page runs on, nothing is reloaded";
    EXPECT_EQ(titledWindows(harness, "Page Alpha"), 2);

    // Unpinning in one window keeps every window's tab open as an ordinary tab.
    const auto unpinned = activate(harness, 2, "unpin", "<''>");
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(pins).find(server.url("/a")) == std::string::npos; }))
        << unpinned << "\n" << test::readText(pins) << "\n" << harness.output(browser);
    EXPECT_EQ(titledWindows(harness, "Page Alpha"), 2);
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
