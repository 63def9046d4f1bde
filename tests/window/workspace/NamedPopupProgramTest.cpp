// A page's named popup: once the person closed it, the page's next request opens it again, since the window
// of that name is gone. The case that went wrong: the page re-targets the open popup first (a second click),
// which focuses its page; that page then outlived its closed window and kept the name. And the popup shows at
// the size it keeps, so that the window manager places all of it on the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {

const char* kNamedOpenerPage = R"HTML(<!DOCTYPE html><html><head><title>Opener</title></head><body>
<button style="position: fixed; inset: 0; width: 100%; height: 100%"
 onclick="window.open('size.html', 'wx', 'width=420,height=300')">Open the popup</button></body></html>)HTML";

std::string firstWindowLine(std::string text) {
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct OpenerRun {
    pid_t manager = 0;
    pid_t browser = 0;
    std::string opener;  // the opener's window id, empty when it never came
};

// Starts the program on the opener page under a window manager.
OpenerRun launchOpener(test::ProgramHarness& harness, test::LoopbackServer& server) {
    OpenerRun run;
    run.manager = harness.startWindowManager();
    run.browser = harness.launch({server.url("/opener.html")});
    if (!harness.waitForWindowTitle("Opener", 30)) {
        ADD_FAILURE() << "the opener never showed\n" << harness.output(run.browser);
        return run;
    }
    run.opener = firstWindowLine(harness.runCommand("xdotool search --onlyvisible --name '^Opener' 2>/dev/null"));
    return run;
}

TEST(NamedPopupProgram, ANamedPopupClosedAfterBeingReusedOpensAgainOnTheNextClick) {
    test::LoopbackServer server;
    server.route("/opener.html", test::HttpResponse{200, "text/html", kNamedOpenerPage});
    // Each load of the popup's page is told apart by its title, and none comes from a cache.
    std::atomic<int> loads{0};
    server.route("/size.html", [&loads](const test::HttpRequest&) {
        auto response = test::HttpResponse::page("Sized popup " + std::to_string(++loads));
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
    });
    test::ProgramHarness harness;
    const auto run = launchOpener(harness, server);
    const pid_t manager = run.manager, browser = run.browser;
    const std::string opener = run.opener;
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(opener.empty());
    auto popupWindow = [&](int load) {
        return firstWindowLine(harness.runCommand("xdotool search --onlyvisible --name 'Sized popup " + std::to_string(load) + "$' 2>/dev/null"));
    };
    auto anyPopupShown = [&] {
        const auto titles = harness.windowTitles();
        return std::any_of(titles.begin(), titles.end(), [](const std::string& title) { return title.find("Sized popup") != std::string::npos; });
    };
    auto clickOpener = [&] {
        harness.runCommand("xdotool windowactivate --sync " + opener + " 2>/dev/null; xdotool mousemove --window " + opener +
                           " 400 300 click 1 2>/dev/null");
    };
    auto closeWithKeys = [&](const std::string& window) {
        harness.runCommand("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers ctrl+w");
    };

    clickOpener();
    ASSERT_TRUE(test::waitUntil([&] { return !popupWindow(1).empty(); }, 30, 0.2)) << harness.screenshot("named-popup-first");
    // Clicked again while it is open: the page loads in the same window, which comes forward.
    clickOpener();
    ASSERT_TRUE(test::waitUntil([&] { return !popupWindow(2).empty(); }, 30, 0.2)) << harness.screenshot("named-popup-reused");
    EXPECT_EQ(server.requestsFor("/size.html").size(), 2u);
    closeWithKeys(popupWindow(2));
    ASSERT_TRUE(test::waitUntil([&] { return !anyPopupShown(); }, 30, 0.2)) << harness.screenshot("named-popup-closed");

    // The next click opens a new popup window and asks the server for its page.
    clickOpener();
    EXPECT_TRUE(test::waitUntil([&] { return !popupWindow(3).empty(); }, 30, 0.2)) << harness.screenshot("named-popup-again");
    EXPECT_EQ(server.requestsFor("/size.html").size(), 3u);
    // And so on: this one closed too, the page opens it once more.
    closeWithKeys(popupWindow(3));
    ASSERT_TRUE(test::waitUntil([&] { return !anyPopupShown(); }, 30, 0.2));
    clickOpener();
    EXPECT_TRUE(test::waitUntil([&] { return !popupWindow(4).empty(); }, 30, 0.2)) << harness.screenshot("named-popup-once-more");

    EXPECT_EQ(harness.terminate(browser), 0);
    ::kill(manager, SIGTERM);
}

// The window was shown at the estimated size of the page and what surrounds it (too wide, and short by the
// menu bar), placed for that size by the window manager, then took its real size: placed at the bottom of the
// screen, its grown part lay past the edge. It shows at the size it keeps, with its title bar, and lies on the
// screen; the page inside keeps the size it asked for.
TEST(NamedPopupProgram, ANamedPopupShowsAtTheSizeItKeepsWhollyOnTheScreen) {
    test::LoopbackServer server;
    server.route("/opener.html", test::HttpResponse{200, "text/html", kNamedOpenerPage});
    server.route("/size.html", test::HttpResponse{200, "text/html",
                                                  "<!DOCTYPE html><html><head><title>Sized</title></head><body style='margin:0'><script>"
                                                  "const told = () => document.title = 'Sized ' + innerWidth + 'x' + innerHeight;"
                                                  "addEventListener('resize', told); told();</script></body></html>"});
    test::ProgramHarness harness;
    const auto run = launchOpener(harness, server);
    const pid_t manager = run.manager, browser = run.browser;
    const std::string opener = run.opener;
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(opener.empty());
    // The display's own record of every frame the window manager gives a window, from before the popup exists.
    const auto eventsFile = harness.dataDirectory() + "/root-events.txt";
    harness.runCommand("mkdir -p '" + harness.dataDirectory() + "'");
    const auto recorder = static_cast<pid_t>(
        std::stol(harness.runCommand("stdbuf -oL xev -root -event substructure > '" + eventsFile + "' 2>/dev/null & echo $!")));
    // Listening once the opener's activation, a message to the root window, shows in it.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !harness.runCommand("xdotool windowactivate --sync " + opener + " 2>/dev/null; cat '" + eventsFile + "'").empty(); }, 20, 0.2));
    harness.runCommand("xdotool mousemove --window " + opener + " 400 300 click 1 2>/dev/null");
    ASSERT_TRUE(test::waitUntil([&] { return !harness.runCommand("xdotool search --onlyvisible --name '^Sized 420x300$' 2>/dev/null").empty(); }, 30, 0.2))
        << harness.screenshot("named-popup-size");
    const auto popupID = firstWindowLine(harness.runCommand("xdotool search --onlyvisible --name '^Sized 420x300$' 2>/dev/null"));
    const auto popup = test::windowGeometry(harness, "^Sized 420x300$");
    // The window manager's frame around the popup, and every size that frame had.
    const auto parentLine = harness.runCommand("xwininfo -children -id " + popupID + " | grep 'Parent window id'");
    const auto parentAt = parentLine.find("0x");
    ASSERT_NE(parentAt, std::string::npos) << parentLine;
    const auto frame = std::stoul(parentLine.substr(parentAt), nullptr, 16);
    auto frameSizes = [&] {
        std::set<std::pair<int, int>> sizes;
        std::istringstream lines(harness.runCommand("grep -A1 '^ConfigureNotify' '" + eventsFile + "' | grep -o 'window 0x[0-9a-f]*, ([-0-9]*,[-0-9]*), width [0-9]*, height [0-9]*'"));
        for (std::string line; std::getline(lines, line);) {
            unsigned long window = 0;
            int x = 0, y = 0, width = 0, height = 0;
            if (std::sscanf(line.c_str(), "window %lx, (%d,%d), width %d, height %d", &window, &x, &y, &width, &height) == 5 && window == frame &&
                width > 1 && height > 1)
                sizes.insert({width, height});
        }
        return sizes;
    };
    // Where the frame lies, read from the display: the pointer tool's own figures for a framed window are off
    // by the frame's edges.
    auto frameValue = [&](const std::string& label) {
        return std::atoi(harness.runCommand("xwininfo -id " + std::to_string(frame) + " | sed -n 's/^ *" + label + ": *//p'").c_str());
    };
    const test::WindowGeometry placed{frameValue("Absolute upper-left X"), frameValue("Absolute upper-left Y"), frameValue("Width"), frameValue("Height")};
    const std::pair<int, int> finalFrame{placed.width, placed.height};
    ASSERT_TRUE(test::waitUntil([&] { return frameSizes().count(finalFrame) == 1; }, 20, 0.1));
    ::kill(recorder, SIGTERM);
    std::ostringstream seen;
    for (const auto& [width, height] : frameSizes()) seen << width << "x" << height << " ";
    EXPECT_EQ(frameSizes().size(), 1u) << "the popup's frame changed its size once shown: " << seen.str();
    // With a title bar from the start: a frame taller than the window by more than its border.
    EXPECT_GT(finalFrame.second - popup.height, 10) << "frame " << finalFrame.first << "x" << finalFrame.second;
    std::istringstream screen(harness.runCommand("xdotool getdisplaygeometry"));
    int screenWidth = 0, screenHeight = 0;
    screen >> screenWidth >> screenHeight;
    EXPECT_TRUE(placed.x >= 0 && placed.y >= 0 && placed.x + placed.width <= screenWidth && placed.y + placed.height <= screenHeight)
        << "frame " << placed.width << "x" << placed.height << " at " << placed.x << "," << placed.y << " on " << screenWidth << "x" << screenHeight
        << harness.screenshot("named-popup-placed");
    EXPECT_EQ(harness.warningLines(browser), "");
    EXPECT_EQ(harness.terminate(browser), 0);
    ::kill(manager, SIGTERM);
}

}  // namespace
}  // namespace quenmar
