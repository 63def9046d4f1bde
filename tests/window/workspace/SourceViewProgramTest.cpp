// The page source view of the running browser under real keys: Toggle Source Code opens it and, pressed in
// it, goes back to the page; Close Tab or Window closes the view, not the tab behind it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

bool showsSourceWindow(const test::ProgramHarness& harness) {
    for (const auto& title : harness.windowTitles())
        if (title.rfind("Source Code", 0) == 0) return true;
    return false;
}

TEST(SourceViewProgram, ToggleKeysAndCloseKeyInTheSourceViewOfARestoredTab) {
    test::LoopbackServer server;
    server.route("/restored", test::HttpResponse::page("Restored Page"));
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
    // No window manager runs: the keys go to the window given the focus.
    const std::string focusPage = "xdotool search --onlyvisible --name 'Restored Page' windowfocus --sync 2>/dev/null; ";
    const std::string focusSource = "xdotool search --onlyvisible --name '^Source Code' windowfocus --sync 2>/dev/null; ";

    struct Step {
        const char* what;
        std::string keys;
        bool shown;
    };
    const std::vector<Step> steps = {
        {"Toggle Source Code in the page opens the view", focusPage + "xdotool key ctrl+i", true},
        {"Toggle Source Code in the view goes back to the page", focusSource + "xdotool key ctrl+i", false},
        {"opened again", focusPage + "xdotool key ctrl+i", true},
        {"Close Tab or Window in the view closes the view", focusSource + "xdotool key ctrl+w", false},
    };
    for (const auto& step : steps) {
        harness.runCommand(step.keys);
        EXPECT_TRUE(test::waitUntil([&] { return showsSourceWindow(harness) == step.shown; }, 10))
            << step.what << "; titles: " << testing::PrintToString(harness.windowTitles());
        if (step.shown) harness.screenshot("source-view-restored-tab");
    }
    EXPECT_TRUE(harness.waitForWindowTitle("Restored Page", 5)) << "the page's tab stays open";
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
