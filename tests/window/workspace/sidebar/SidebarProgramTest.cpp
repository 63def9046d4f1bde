// The running browser opens its windows in the sidebar arrangement: a restored three-tab window shows the
// three rows beside the page inside the ring, a dragged row reorders the tabs and a middle click closes one once
// the button comes up.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {
using test::HttpResponse;

using test::isPageGreen;
using test::loadShot;
using test::sessionURLs;
using test::Shot;
using test::windowGeometry;
using Geometry = test::WindowGeometry;

// The middle of the first tab row in window coordinates: under the menu bar and the panel's toolbar band.
constexpr int kFirstRowCentre = 104;
constexpr int kRowHeight = 40;

TEST(SidebarProgram, ARestoredWindowShowsItsRowsBesideThePageAndTheRowsReorderAndClose) {
    test::LoopbackServer server;
    test::ProgramHarness harness;
    test::seedThreePageSession(harness, server);
    const auto sessionPath = harness.dataDirectory() + "/Data/session.json";

    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page two", 30)) << harness.output(browser);
    ASSERT_TRUE(server.waitForRequest("/two", 20));
    const auto window = windowGeometry(harness, "Page two");
    ASSERT_GT(window.width, 600) << harness.output(browser);
    // The page has painted once its green shows right of the sidebar.
    Shot shot(nullptr, &g_object_unref);
    const int midY = window.y + window.height / 2;
    ASSERT_TRUE(test::waitUntil([&] {
        shot = loadShot(harness.screenshot("sidebar-three-tabs"));
        return isPageGreen(shot, window.x + window.width - 40, midY);
    }));

    // The page starts right of the ring, the sidebar and its divider: nothing left of that is page.
    int pageLeft = -1;
    for (int x = window.x; x < window.x + window.width && pageLeft < 0; ++x)
        if (isPageGreen(shot, x, midY)) pageLeft = x - window.x;
    const int ring = 8, sidebar = 272, divider = 1;
    EXPECT_EQ(pageLeft, ring + sidebar + divider);
    // The ring runs round the page on the other sides too.
    EXPECT_FALSE(isPageGreen(shot, window.x + window.width - 3, midY));
    EXPECT_FALSE(isPageGreen(shot, window.x + window.width / 2, window.y + 3));
    EXPECT_FALSE(isPageGreen(shot, window.x + window.width / 2, window.y + window.height - 3));
    EXPECT_TRUE(isPageGreen(shot, window.x + window.width - ring - 12, midY));

    // The third row dragged into the gap above the first: the session written a second later has the new order.
    const int rowX = window.x + ring + 120, firstRowY = window.y + kFirstRowCentre, thirdRowY = firstRowY + 2 * kRowHeight;
    const auto to = [&](int x, int y) { return " mousemove --sync " + std::to_string(x) + " " + std::to_string(y); };
    harness.runCommand("xdotool" + to(rowX, thirdRowY) + " mousedown 1 sleep 0.2" + to(rowX + 2, thirdRowY + 6) + " sleep 0.2" +
                       to(rowX + 4, thirdRowY + 14) + " sleep 0.5" + to(rowX, firstRowY - kRowHeight / 2 + 6) + " sleep 0.3" +
                       to(rowX, firstRowY - kRowHeight / 2 + 8) + " sleep 0.3 mouseup 1");
    EXPECT_TRUE(test::waitUntil([&] {
        return sessionURLs(sessionPath) == std::vector<std::string>{server.url("/three"), server.url("/one"), server.url("/two")};
    })) << test::readText(sessionPath);
    harness.screenshot("sidebar-row-dragged");

    // The selected tab's row under a held middle button stays until the button comes up, then its tab closes.
    harness.runCommand("xdotool" + to(rowX, thirdRowY) + " mousedown 2");
    harness.screenshot("sidebar-row-middle-held");
    EXPECT_TRUE(harness.waitForWindowTitle("Page two", 0));
    harness.runCommand("xdotool mouseup 2");
    EXPECT_TRUE(test::waitUntil([&] { return sessionURLs(sessionPath) == std::vector<std::string>{server.url("/three"), server.url("/one")}; }))
        << test::readText(sessionPath);

    // A middle click on the first row closes its tab; the session lists the rest.
    harness.runCommand("xdotool" + to(rowX, firstRowY) + " click 2");
    EXPECT_TRUE(test::waitUntil([&] { return sessionURLs(sessionPath) == std::vector<std::string>{server.url("/one")}; }))
        << test::readText(sessionPath);
    harness.screenshot("sidebar-row-closed");
    EXPECT_EQ(harness.terminate(browser), 0);
    // Rows went away only after their button had come up: GTK's pressed-state counts stayed whole.
    EXPECT_EQ(harness.output(browser).find("Broken accounting"), std::string::npos) << harness.output(browser);
}

// Where the green page starts on the row through the window's middle, from the window's left edge.
int pageLeft(const test::ProgramHarness& harness, const Geometry& window, const std::string& shotName) {
    int left = -1;
    test::waitUntil([&] {
        const auto shot = loadShot(harness.screenshot(shotName));
        const int midY = window.y + window.height / 2;
        left = -1;
        for (int x = window.x; x < window.x + window.width && left < 0; ++x)
            if (isPageGreen(shot, x, midY)) left = x - window.x;
        return left > 0;
    });
    return left;
}

TEST(SidebarProgram, ANewWindowTakesTheSidebarWidthTheDividerWasDraggedTo) {
    test::LoopbackServer server;
    test::ProgramHarness harness;
    test::seedThreePageSession(harness, server);
    server.route("/green", test::colouredPage("Green Page"));
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page two", 30)) << harness.output(browser);
    const auto window = windowGeometry(harness, "Page two");
    const int ring = 8, divider = 1;
    ASSERT_EQ(pageLeft(harness, window, "sidebar-before-drag"), ring + 272 + divider);

    // The divider dragged 60 to the right.
    const int dividerX = window.x + ring + 272, y = window.y + window.height / 2;
    const auto to = [&](int x) { return " mousemove --sync " + std::to_string(x) + " " + std::to_string(y); };
    harness.runCommand("xdotool" + to(dividerX) + " mousedown 1 sleep 0.2" + to(dividerX + 30) + " sleep 0.2" + to(dividerX + 60) +
                       " sleep 0.3 mouseup 1");
    ASSERT_TRUE(test::waitUntil([&] { return pageLeft(harness, window, "sidebar-dragged") == ring + 332 + divider; }));

    // Ctrl+N: the new window starts at its quick-open panel; the page typed there starts right of a sidebar as wide.
    harness.runCommand("xdotool key --delay 60 ctrl+n");
    ASSERT_TRUE(harness.waitForWindowTitle("New Tab", 30)) << harness.output(browser);
    harness.runCommand("xdotool search --onlyvisible --name 'New Tab' windowfocus --sync 2>/dev/null");
    harness.runCommand("xdotool key --delay 60 ctrl+l type --delay 40 '" + server.url("/green") + "'");
    harness.runCommand("xdotool key --delay 60 Return");
    harness.screenshot("new-window-address-typed");
    ASSERT_TRUE(harness.waitForWindowTitle("Green Page", 30)) << harness.output(browser);
    const auto second = windowGeometry(harness, "Green Page");
    EXPECT_EQ(pageLeft(harness, second, "new-window-sidebar-width"), ring + 332 + divider);
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
