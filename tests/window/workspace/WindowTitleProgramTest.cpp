// Window titles of the running browser: every window carries its selected tab's title from the start.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

int windowsTitled(const test::ProgramHarness& harness, const std::string& title) {
    const auto titles = harness.windowTitles();
    return static_cast<int>(std::count(titles.begin(), titles.end(), title));
}

TEST(WindowTitleProgram, TheFirstWindowAndNewWindowsAreTitledAfterTheirSelectedTab) {
    test::LoopbackServer server;
    server.route("/titled", test::HttpResponse::page("A Titled Page"));
    server.route("/untitled", test::HttpResponse{200, "text/html; charset=utf-8", "<html><body>No title here</body></html>"});
    test::ProgramHarness harness;
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("New Tab", 30)) << harness.output(browser);
    EXPECT_EQ(windowsTitled(harness, "Window"), 0);

    harness.runCommand("xdotool search --onlyvisible --name 'New Tab' windowfocus --sync 2>/dev/null; xdotool key ctrl+n");
    EXPECT_TRUE(test::waitUntil([&] { return windowsTitled(harness, "New Tab") == 2; }, 20))
        << "titles: " << testing::PrintToString(harness.windowTitles());
    EXPECT_EQ(windowsTitled(harness, "Window"), 0);

    // A page handed over from outside opens in a tab of the front window and titles it.
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/titled")}), 20), 0);
    EXPECT_TRUE(harness.waitForWindowTitle("A Titled Page", 20));
    // A page without a title titles its window after its host once loaded.
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/untitled")}), 20), 0);
    EXPECT_TRUE(harness.waitForWindowTitle("127.0.0.1", 20)) << "titles: " << testing::PrintToString(harness.windowTitles());
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
