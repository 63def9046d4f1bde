// A page's named popup: once the person closed it, the page's next request opens it again, since the window
// of that name is gone. The case that went wrong: the page re-targets the open popup first (a second click),
// which focuses its page; that page then outlived its closed window and kept the name.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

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
    const auto manager = harness.startWindowManager();
    ASSERT_FALSE(HasFailure());
    const pid_t browser = harness.launch({server.url("/opener.html")});
    ASSERT_TRUE(harness.waitForWindowTitle("Opener", 30)) << harness.output(browser);
    const auto opener = firstWindowLine(harness.runCommand("xdotool search --onlyvisible --name '^Opener' 2>/dev/null"));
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

}  // namespace
}  // namespace quenmar
