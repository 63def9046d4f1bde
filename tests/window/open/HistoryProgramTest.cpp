// The running browser's History window, driven by real keys and clicks: it opens from its shortcut
// with the seeded history under today's and yesterday's headings, the search narrows the list, Delete
// removes pages from "items.json" and moves the selection on, "Older than 7 days" removes just the old
// pages, and Return or a double click opens a page in the browser window.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/JsonConventions.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"
#include "support/TempDir.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {
using test::HttpResponse;
using test::ProgramHarness;

struct SeededPage {
    const char* path;
    const char* title;
    std::chrono::seconds age;
};

const std::vector<SeededPage> kPages = {
    {"/today-1", "Alpha today", std::chrono::seconds(10)},
    {"/today-2", "Beta today", std::chrono::seconds(20)},
    {"/today-3", "Gamma today", std::chrono::seconds(30)},
    {"/yesterday", "Delta yesterday", std::chrono::hours(24)},
    {"/recent", "Eta three days", std::chrono::hours(24 * 3)},
    {"/old-10", "Epsilon old", std::chrono::hours(24 * 10)},
    {"/old-8", "Theta old", std::chrono::hours(24 * 8)},
    {"/old-20", "Zeta old", std::chrono::hours(24 * 20)},
};

class HistoryProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server_.route("/start", HttpResponse::page("Start Page"));
        nlohmann::json items = nlohmann::json::array();
        const auto now = std::chrono::system_clock::now();
        int index = 0;
        for (const auto& page : kPages) {
            server_.route(page.path, HttpResponse::page(std::string(page.title) + " page"));
            items.push_back({{"uuid", "SEEDED-" + std::to_string(++index)},
                             {"type", "url"},
                             {"content", server_.url(page.path)},
                             {"title", page.title},
                             {"lastVisitedAt", toReferenceSeconds(now - page.age)}});
        }
        harness_.runCommand("mkdir -p '" + harness_.dataDirectory() + "/Data'");
        test::writeText(itemsPath(), items.dump());
    }

    std::string itemsPath() const { return harness_.dataDirectory() + "/Data/items.json"; }
    bool stored(const std::string& path) const { return test::readText(itemsPath()).find(server_.url(path) + "\"") != std::string::npos; }
    bool waitUntilGone(const std::string& path) const {
        return test::waitUntil([&] { return !stored(path); }, 30);
    }
    // Real input to the History window: bring it up (there is no window manager) and focus it, then the
    // xdotool actions.
    void input(const std::string& actions) const {
        harness_.runCommand("xdotool search --onlyvisible --name '^History$' windowraise windowfocus --sync " + actions);
    }
    void search(const std::string& text) const {
        input("key ctrl+f key ctrl+a BackSpace");
        if (!text.empty()) input("type --delay 40 '" + text + "'");
    }

    test::LoopbackServer server_;
    ProgramHarness harness_;
};

TEST_F(HistoryProgram, ShowSearchDeleteClearAndOpen) {
    const pid_t browser = harness_.launch({server_.url("/start")});
    ASSERT_TRUE(harness_.waitForWindowTitle("Start Page", 30)) << harness_.output(browser);

    // Show History with its shortcut.
    harness_.runCommand("xdotool search --onlyvisible --name 'Start Page' windowfocus --sync key ctrl+y");
    ASSERT_TRUE(test::waitUntil([&] { return !harness_.runCommand("xdotool search --onlyvisible --name '^History$'").empty(); }, 15))
        << harness_.output(browser);
    input("sleep 0.5");
    harness_.screenshot("history-window-today-yesterday");

    // The search narrows the list; Down selects its first page and Return opens it in the browser window.
    search("delta");
    input("key Down sleep 0.5 key Return");
    ASSERT_TRUE(server_.waitForRequest("/yesterday", 15)) << harness_.output(browser);
    EXPECT_TRUE(harness_.waitForWindowTitle("Delta yesterday page", 15));

    // A double click on a listed page opens it too.
    search("epsilon");
    harness_.screenshot("history-window-search");
    input("mousemove --window %1 200 100 click --repeat 2 --delay 80 1");
    ASSERT_TRUE(server_.waitForRequest("/old-10", 15)) << harness_.output(browser);
    // The browser window comes to the front with the page: wait for it before typing into History again.
    EXPECT_TRUE(harness_.waitForWindowTitle("Epsilon old page", 15));

    // Delete removes the selected page; the selection moves to the next page, and at the end of the
    // list to the one before.
    search("today");
    input("key Down sleep 1 key Down sleep 0.5 key Delete");
    ASSERT_TRUE(waitUntilGone("/today-2")) << test::readText(itemsPath()) << harness_.screenshot("history-window-delete-failed");
    EXPECT_TRUE(stored("/today-1"));
    EXPECT_TRUE(stored("/today-3"));
    input("key Delete");
    ASSERT_TRUE(waitUntilGone("/today-3")) << "the selection did not move to the next page";
    EXPECT_TRUE(stored("/today-1"));
    input("key Delete");
    ASSERT_TRUE(waitUntilGone("/today-1")) << "the selection did not move to the page above";
    harness_.screenshot("history-window-after-deletes");

    // "Older than 7 days" removes only the pages last visited before then; pages opened above count as
    // visited now.
    search("");
    input("mousemove --window %1 0 0");
    const auto geometry = harness_.runCommand("xdotool search --onlyvisible --name '^History$' getwindowgeometry --shell");
    int width = 760;
    if (auto at = geometry.find("WIDTH="); at != std::string::npos) width = std::stoi(geometry.substr(at + 6));
    // The Clear History button stands left of the three window buttons; its menu opens below it, with
    // rows of about 30 pixels: "Older than 7 days" is the third.
    const auto x = std::to_string(width - 185);
    input("mousemove --window %1 " + x + " 24 click 1 sleep 0.8");
    harness_.screenshot("history-window-clear-menu");
    harness_.runCommand("xdotool search --onlyvisible --name '^History$' mousemove --window %1 " + x + " 136 click 1");
    ASSERT_TRUE(waitUntilGone("/old-20")) << harness_.output(browser);
    EXPECT_FALSE(stored("/old-8"));
    EXPECT_TRUE(stored("/recent"));
    EXPECT_TRUE(stored("/old-10"));
    EXPECT_TRUE(stored("/yesterday"));
    EXPECT_TRUE(stored("/start"));
    harness_.screenshot("history-window-after-clear");

    const auto output = harness_.output(browser);
    EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
    EXPECT_EQ(harness_.terminate(browser), 0);
}

TEST_F(HistoryProgram, TheWindowTakesItsSavedSizeAndSavesItsNewOne) {
    // The position cannot be applied here; it is kept as it was stored.
    harness_.writeDefaults({{"NSWindow Frame QuenmarHistory", "{{40, 60}, {900, 640}}"}});
    const pid_t browser = harness_.launch({server_.url("/start")});
    ASSERT_TRUE(harness_.waitForWindowTitle("Start Page", 30)) << harness_.output(browser);
    harness_.runCommand("xdotool search --onlyvisible --name 'Start Page' windowfocus --sync key ctrl+y");
    ASSERT_TRUE(test::waitUntil([&] { return !harness_.runCommand("xdotool search --onlyvisible --name '^History$'").empty(); }, 15))
        << harness_.output(browser);
    const auto geometry = [&] { return harness_.runCommand("xdotool search --onlyvisible --name '^History$' getwindowgeometry --shell"); };
    EXPECT_TRUE(test::waitUntil([&] {
        const auto shell = geometry();
        return shell.find("WIDTH=900\n") != std::string::npos && shell.find("HEIGHT=640\n") != std::string::npos;
    }, 15)) << geometry();

    // The user makes it smaller: the new size is saved under the name, with the stored position.
    harness_.runCommand("xdotool search --onlyvisible --name '^History$' windowsize --sync %1 820 600");
    const auto savedFrame = [&] {
        const auto defaults = nlohmann::json::parse(test::readText(harness_.defaultsPath()), nullptr, false);
        return defaults.is_object() ? defaults.value("NSWindow Frame QuenmarHistory", std::string()) : std::string();
    };
    EXPECT_TRUE(test::waitUntil([&] { return savedFrame() == "{{40, 60}, {820, 600}}"; }, 15)) << savedFrame();
    harness_.screenshot("history-window-saved-size");

    const auto output = harness_.output(browser);
    EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
    EXPECT_EQ(harness_.terminate(browser), 0);
}

// A row's tooltip, shown by resting the pointer on it, goes when its menu opens and stays away.
TEST_F(HistoryProgram, ARowsMenuOpensWithoutTheRowsTooltip) {
    const pid_t browser = harness_.launch({server_.url("/start")});
    ASSERT_TRUE(harness_.waitForWindowTitle("Start Page", 30)) << harness_.output(browser);
    const auto browserWindow = test::windowGeometry(harness_, "Start Page");
    harness_.runCommand("xdotool search --onlyvisible --name 'Start Page' windowfocus --sync key ctrl+y");
    ASSERT_TRUE(test::waitUntil([&] { return !harness_.runCommand("xdotool search --onlyvisible --name '^History$'").empty(); }, 15))
        << harness_.output(browser);
    const auto history = test::windowGeometry(harness_, "^History$");
    search("epsilon");
    const auto tooltips = [&] {
        std::vector<test::WindowGeometry> shown;
        for (const auto& popup : test::popupWindows(harness_, {browserWindow, history}))
            if (popup.height <= test::kTallestTooltip) shown.push_back(popup);
        return shown;
    };
    const auto menus = [&] {
        std::size_t count = 0;
        for (const auto& popup : test::popupWindows(harness_, {browserWindow, history})) count += popup.height > test::kTallestTooltip;
        return count;
    };
    // The first listed page, rested on until its address shows.
    input("mousemove --window %1 200 100 sleep 0.1 mousemove --window %1 202 100");
    ASSERT_TRUE(test::waitUntil([&] { return !tooltips().empty(); }, test::kWaitSeconds, 0.2)) << "no tooltip on the row";
    harness_.runCommand("xdotool click 3");
    ASSERT_TRUE(test::waitUntil([&] { return menus() > 0; }, test::kWaitSeconds, 0.1)) << "the row menu never showed";
    harness_.screenshot("history-row-menu-open");
    EXPECT_TRUE(tooltips().empty()) << "the row's tooltip lies over its menu";
    harness_.runCommand("xdotool key Escape");
    EXPECT_TRUE(test::waitUntil([&] { return menus() == 0; }));
    EXPECT_EQ(harness_.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
