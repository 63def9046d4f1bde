// The running browser with "browser.tabLayout" set to "top": a restored three-tab window shows its tabs
// in a strip above the page, a tab dragged with the real pointer reorders the session, and the setting
// moves the live window to the sidebar and back without reloading its page.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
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
using test::pixel;
using test::sessionURLs;
using test::Shot;
using test::windowGeometry;
using Geometry = test::WindowGeometry;

// The selected tab's capsule is tinted with the accent colour, a blue.
bool isAccentTinted(const Shot& shot, int x, int y) {
    const auto* p = pixel(shot, x, y);
    return p && p[2] > p[0] + 30;
}

// The first x (from the window's left edge) where the row at y shows the page; -1 when none.
int pageLeft(const Shot& shot, const Geometry& window, int y) {
    for (int x = window.x; x < window.x + window.width; ++x)
        if (isPageGreen(shot, x, y)) return x - window.x;
    return -1;
}
int pageTop(const Shot& shot, const Geometry& window, int x) {
    for (int y = window.y; y < window.y + window.height; ++y)
        if (isPageGreen(shot, x, y)) return y - window.y;
    return -1;
}

std::string changeTabPlacement(const test::ProgramHarness& harness, const std::string& placement) {
    return harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar "
                              "--method org.gtk.Actions.Activate changeTabPlacement \"[<'" + placement + "'>]\" \"{}\" 2>&1");
}

constexpr int kStripHeight = 52, kRing = 8, kSidebarPageLeft = 8 + 272 + 1;

TEST(TopTabsProgram, TheStripReordersTheSessionAndTheSettingSwitchesTheLiveWindow) {
    test::LoopbackServer server;
    test::ProgramHarness harness;
    harness.writeDefaults({{"browser.tabLayout", "top"}});
    test::seedThreePageSession(harness, server);
    const auto sessionPath = harness.dataDirectory() + "/Data/session.json";

    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page two", 30)) << harness.output(browser);
    ASSERT_TRUE(server.waitForRequest("/two", 20));
    const auto window = windowGeometry(harness, "Page two");
    ASSERT_GT(window.width, 600) << harness.output(browser);
    harness.runCommand("xdotool mousemove 1270 1010");
    const int midY = window.y + window.height / 2, midX = window.x + window.width / 2;
    Shot shot(nullptr, &g_object_unref);
    ASSERT_TRUE(test::waitUntil([&] {
        shot = loadShot(harness.screenshot("top-tabs-program-three-tabs"));
        return isPageGreen(shot, window.x + window.width - 40, midY);
    }));
    // The page fills the ring's width and starts at the strip's lower edge, the strip at the top of the
    // window's content, under the menu bar.
    EXPECT_EQ(pageLeft(shot, window, midY), kRing);
    const int contentTop = pageTop(shot, window, midX) - kStripHeight;
    EXPECT_GE(contentTop, 0);
    EXPECT_LT(contentTop, 40);
    EXPECT_FALSE(isPageGreen(shot, midX, window.y + window.height - 3));

    // The selected (second) tab's capsule, in the strip's middle row; its neighbours are as wide.
    const int stripY = window.y + contentTop + kStripHeight / 2;
    int left = -1, right = -1;
    for (int x = window.x; x < window.x + window.width; ++x)
        if (isAccentTinted(shot, x, stripY)) {
            if (left < 0) left = x;
            right = x;
        }
    ASSERT_GT(left, window.x) << "no selected tab in the strip";
    const int width = right - left + 1;
    ASSERT_GT(width, 80);
    const int third = right + width / 2, first = left - width / 2;

    // The third tab dragged past both neighbours: the session written a second later has the new order.
    const auto to = [&](int x) { return " mousemove --sync " + std::to_string(x) + " " + std::to_string(stripY); };
    std::string drag = "xdotool" + to(third) + " mousedown 1 sleep 0.2";
    for (int step = 1; step <= 12; ++step) drag += to(third - (third - first + width / 3) * step / 12) + " sleep 0.05";
    harness.runCommand(drag + " sleep 0.3 mouseup 1");
    EXPECT_TRUE(test::waitUntil([&] {
        return sessionURLs(sessionPath) == std::vector<std::string>{server.url("/three"), server.url("/one"), server.url("/two")};
    })) << test::readText(sessionPath);
    harness.screenshot("top-tabs-program-dragged");

    // Live to the sidebar: the page moves right of the panel, the same tab stays selected, nothing reloads.
    EXPECT_EQ(changeTabPlacement(harness, "sidebar").find("Error"), std::string::npos);
    ASSERT_TRUE(test::waitUntil([&] {
        shot = loadShot(harness.screenshot("top-tabs-program-switched-to-sidebar"));
        return pageLeft(shot, window, midY) == kSidebarPageLeft && pageTop(shot, window, window.x + window.width - 40) == contentTop + kRing;
    })) << pageLeft(shot, window, midY);
    EXPECT_TRUE(harness.waitForWindowTitle("Page two", 5));

    // And back to the top.
    EXPECT_EQ(changeTabPlacement(harness, "top").find("Error"), std::string::npos);
    ASSERT_TRUE(test::waitUntil([&] {
        shot = loadShot(harness.screenshot("top-tabs-program-switched-back"));
        return pageLeft(shot, window, midY) == kRing && pageTop(shot, window, midX) == contentTop + kStripHeight;
    }));
    EXPECT_TRUE(harness.waitForWindowTitle("Page two", 5));
    EXPECT_EQ(server.requestsFor("/two").size(), 1u);
    EXPECT_EQ(sessionURLs(sessionPath), (std::vector<std::string>{server.url("/three"), server.url("/one"), server.url("/two")}));

    // Close Tab on a tab from before the switches: its page's connections end without a complaint.
    harness.runCommand("xdotool search --onlyvisible --name 'Page two' windowfocus --sync 2>/dev/null; xdotool key ctrl+w");
    EXPECT_TRUE(test::waitUntil([&] {
        const auto titles = harness.windowTitles();
        return !titles.empty() && std::find(titles.begin(), titles.end(), "Page two") == titles.end();
    })) << testing::PrintToString(harness.windowTitles());
    EXPECT_TRUE(test::waitUntil([&] { return sessionURLs(sessionPath).size() == 2u; })) << test::readText(sessionPath);
    for (const char* warning : {"has no handler with id", "couldn't find weak ref"})
        EXPECT_EQ(harness.output(browser).find(warning), std::string::npos) << harness.output(browser);
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
