// The page source view of the running browser under real keys: Toggle Source Code shows it in the window's
// page area in place of the page, and pressed again brings the page back; no window of its own opens.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

TEST(SourceViewProgram, ToggleKeysShowTheSourceOfARestoredTabInItsWindowAndBringThePageBack) {
    test::LoopbackServer server;
    // The page reports whether it is on show: the source view takes its place.
    server.route("/restored", {200, "text/html; charset=utf-8",
                               "<html><head><title>Restored Page</title></head><body>restored<script>"
                               "const report = () => fetch('/visibility?' + document.visibilityState);"
                               "document.addEventListener('visibilitychange', report); report();"
                               "</script></body></html>"});
    server.route("/visibility", test::HttpResponse{204, "text/plain", ""});
    const auto lastVisibility = [&] {
        const auto reports = server.requestsFor("/visibility");
        return reports.empty() ? std::string() : reports.back().query();
    };
    test::ProgramHarness harness;
    // A session with one tab, so that the page comes back the way a restart brings it.
    const nlohmann::json session = {
        {"windows", {{{"tabs", {{{"url", server.url("/restored")}, {"title", "Restored Page"}, {"isUnloaded", false}}}},
                      {"selectedIndex", 0},
                      {"frame", "{{100, 100}, {800, 600}}"}}}},
        {"version", 2}};
    std::filesystem::create_directories(harness.dataDirectory() + "/Data");
    test::writeText(harness.dataDirectory() + "/Data/session.json", session.dump());
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Restored Page", 30)) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return lastVisibility() == "visible"; }, 30)) << harness.output(browser);
    // No window manager runs: the keys go to the window given the focus.
    const std::string focusPage = "xdotool search --onlyvisible --name 'Restored Page' windowfocus --sync 2>/dev/null; ";

    struct Step {
        const char* what;
        const char* visibility;
    };
    const std::vector<Step> steps = {
        {"Toggle Source Code in the page shows the source in its place", "hidden"},
        {"Toggle Source Code in the source view brings the page back", "visible"},
        {"shown again", "hidden"},
    };
    for (const auto& step : steps) {
        harness.runCommand(focusPage + "xdotool key ctrl+i");
        EXPECT_TRUE(test::waitUntil([&] { return lastVisibility() == step.visibility; }, 10)) << step.what << "; the page is " << lastVisibility();
        const auto titles = harness.windowTitles();
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Restored Page"), 1) << step.what << ": " << testing::PrintToString(titles);
        EXPECT_EQ(titles.size(), 1u) << step.what << ": " << testing::PrintToString(titles);
        if (std::string(step.visibility) == "hidden") harness.screenshot("source-view-restored-tab");
    }
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
