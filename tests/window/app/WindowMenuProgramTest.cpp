// The real program under a window manager: the Window menu's Minimize and Enter or Exit Full Screen, sent
// with their keys, reach the window manager.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::ProgramHarness;

std::string withoutTrailingSpace(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(WindowMenuProgram, MinimizeAndFullScreenReachTheWindowManager) {
    test::LoopbackServer server;
    server.route("/page", test::HttpResponse::page("Window Page"));
    ProgramHarness harness;
    // Minimising and full screen are the window manager's to carry out: start one on the harness's display.
    const pid_t manager = harness.startWindowManager();
    ASSERT_FALSE(HasFailure());

    const pid_t browser = harness.launch({server.url("/page")});
    ASSERT_TRUE(harness.waitForWindowTitle("Window Page", 30)) << harness.output(browser);
    const auto window = withoutTrailingSpace(harness.runCommand("xdotool search --onlyvisible --name 'Window Page' 2>/dev/null | head -n 1"));
    ASSERT_FALSE(window.empty());
    auto state = [&] { return harness.runCommand("xprop -id " + window + " _NET_WM_STATE WM_STATE 2>/dev/null"); };
    auto has = [&](const std::string& text) { return state().find(text) != std::string::npos; };
    harness.runCommand("xdotool windowactivate --sync " + window + " 2>/dev/null; sleep 0.5");

    // Enter or Exit Full Screen: Ctrl+Super+F both ways.
    harness.runCommand("xdotool key ctrl+super+f");
    EXPECT_TRUE(test::waitUntil([&] { return has("_NET_WM_STATE_FULLSCREEN"); }, 10)) << state();
    harness.screenshot("window-menu-full-screen");
    harness.runCommand("xdotool key ctrl+super+f");
    EXPECT_TRUE(test::waitUntil([&] { return !has("_NET_WM_STATE_FULLSCREEN"); }, 10)) << state();

    // Minimize: Ctrl+M.
    harness.runCommand("xdotool windowactivate --sync " + window + " 2>/dev/null; sleep 0.3; xdotool key ctrl+m");
    EXPECT_TRUE(test::waitUntil([&] { return has("Iconic") || has("_NET_WM_STATE_HIDDEN"); }, 10)) << state();
    harness.screenshot("window-menu-minimized");

    EXPECT_EQ(harness.terminate(browser), 0);
    ::kill(manager, SIGTERM);
}

}  // namespace
}  // namespace quenmar
