// The running browser's session: windows rebuilt from session.json at launch (only selected tabs load),
// written back at termination, and written 1.0 s after the last change so that a kill loses at most that.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::HttpResponse;
constexpr auto page = &HttpResponse::page;

nlohmann::json readSession(const test::ProgramHarness& harness) {
    const auto text = test::readText(harness.dataDirectory() + "/Data/session.json");
    return nlohmann::json::parse(text, nullptr, false);
}

std::string trimmedLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}


std::string browserWindow(const test::ProgramHarness& harness, const std::string& title) {
    return trimmedLine(harness.runCommand("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null | head -n 1"));
}

std::vector<std::string> tabURLs(const nlohmann::json& window) {
    std::vector<std::string> urls;
    for (const auto& tab : window["tabs"]) urls.push_back(tab["url"].get<std::string>());
    return urls;
}

TEST(SessionProgram, SeededWindowsComeBackWithOnlySelectedTabsLoadedAndAreWrittenBackAtTermination) {
    test::LoopbackServer server;
    for (const char* name : {"w1-first", "w1-selected", "w2-selected", "w2-unloaded"}) server.route(std::string("/") + name, page(std::string("Page ") + name));
    test::ProgramHarness harness;
    const nlohmann::json seeded = {
        {"windows",
         {{{"tabs",
            {{{"url", server.url("/w1-first")}, {"title", "First of one"}, {"isUnloaded", false}},
             {{"url", server.url("/w1-selected")}, {"title", "Selected of one"}, {"isUnloaded", false}}}},
           {"selectedIndex", 1},
           {"frame", "{{100, 200}, {700, 500}}"}},
          {{"tabs",
            {{{"url", server.url("/w2-selected")}, {"title", "Selected of two"}, {"isUnloaded", false}},
             {{"url", server.url("/w2-unloaded")}, {"title", "Unloaded of two"}, {"isUnloaded", true}}}},
           {"selectedIndex", 0},
           {"frame", "{{300, 50}, {760, 560}}"}}}},
        {"version", 2}};
    std::filesystem::create_directories(harness.dataDirectory() + "/Data");
    test::writeText(harness.dataDirectory() + "/Data/session.json", seeded.dump(2));

    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page w1-selected", 30)) << harness.output(browser);
    ASSERT_TRUE(harness.waitForWindowTitle("Page w2-selected", 30)) << harness.output(browser);
    // Give a wrongly started load of an unselected tab time to arrive.
    test::letTimePass(2);
    EXPECT_EQ(server.requestsFor("/w1-selected").size(), 1u);
    EXPECT_EQ(server.requestsFor("/w2-selected").size(), 1u);
    EXPECT_TRUE(server.requestsFor("/w1-first").empty()) << "unselected restored tabs load only when shown";
    EXPECT_TRUE(server.requestsFor("/w2-unloaded").empty());
    int pageWindows = 0;
    for (const auto& title : harness.windowTitles()) pageWindows += title.rfind("Page w", 0) == 0;
    EXPECT_EQ(pageWindows, 2);
    // No window manager places them: move the front one aside so that both show.
    harness.runCommand("xdotool search --onlyvisible --name 'Page w2-selected' windowmove --sync %@ 480 420 2>/dev/null");
    harness.screenshot("session-two-windows-restored");

    EXPECT_EQ(harness.terminate(browser), 0);
    const auto written = readSession(harness);
    ASSERT_TRUE(written.is_object()) << test::readText(harness.dataDirectory() + "/Data/session.json");
    EXPECT_EQ(written["version"], 2);
    ASSERT_EQ(written["windows"].size(), 2u);
    // Restored in file order, the last one ends in front and is written last again.
    const auto& one = written["windows"][0];
    const auto& two = written["windows"][1];
    EXPECT_EQ(tabURLs(one), (std::vector<std::string>{server.url("/w1-first"), server.url("/w1-selected")}));
    EXPECT_EQ(tabURLs(two), (std::vector<std::string>{server.url("/w2-selected"), server.url("/w2-unloaded")}));
    EXPECT_EQ(one["selectedIndex"], 1);
    EXPECT_EQ(two["selectedIndex"], 0);
    EXPECT_EQ(one["tabs"][0]["title"], "First of one") << "an unloaded page keeps its stored title";
    EXPECT_EQ(one["tabs"][1]["title"], "Page w1-selected");
    EXPECT_EQ(one["tabs"][0]["isUnloaded"], false);
    EXPECT_EQ(two["tabs"][1]["isUnloaded"], true);
    EXPECT_EQ(two["tabs"][1]["title"], "Unloaded of two");
    EXPECT_EQ(one["frame"], "{{100, 200}, {700, 500}}") << "the position is kept, the size is the window's";
    EXPECT_EQ(two["frame"], "{{300, 50}, {760, 560}}");
}

TEST(SessionProgram, ChangesAreSavedOneSecondAfterTheLastAndAKillLosesAtMostThat) {
    test::LoopbackServer server;
    server.route("/first", page("Page first"));
    server.route("/second", page("Page second"));
    server.route("/third", page("Page third"));
    test::ProgramHarness harness;
    const auto sessionPath = harness.dataDirectory() + "/Data/session.json";
    const pid_t browser = harness.launch({server.url("/first")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page first", 30)) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(sessionPath).find("/first") != std::string::npos; }));

    // A change: a second tab, made while the second launch hands its address over. The save comes about
    // a second later, not at once.
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/second")}), 20), 0);
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(sessionPath).find("/second") != std::string::npos; }));
    const double delay = std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
    EXPECT_GE(delay, 0.5) << "written after the debounce";
    EXPECT_LE(delay, test::scaledSeconds(3.0));
    ASSERT_TRUE(server.waitForRequest("/second", 20));
    ASSERT_TRUE(harness.waitForWindowTitle("Page second", 20));

    // Another change, killed at once: the file still holds the state of before, intact. On a crowded machine
    // the launch may take longer than the save's delay to hand over and end: the kill then comes after the save.
    const auto handedOver = std::chrono::steady_clock::now();
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/third")}), 20), 0);
    harness.kill(browser);
    const double killedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - handedOver).count();
    const auto afterKill = readSession(harness);
    ASSERT_TRUE(afterKill.is_object());
    ASSERT_EQ(afterKill["windows"].size(), 1u);
    const std::vector<std::string> before{server.url("/first"), server.url("/second")};
    const std::vector<std::string> saved{server.url("/first"), server.url("/second"), server.url("/third")};
    const auto kept = tabURLs(afterKill["windows"][0]);
    const bool savedBeforeTheKill = kept == saved;
    EXPECT_TRUE(kept == before || (savedBeforeTheKill && killedAfter >= 0.5)) << "kept " << kept.size() << " tabs, killed after " << killedAfter << " s";
    EXPECT_EQ(afterKill["windows"][0]["selectedIndex"], savedBeforeTheKill ? 2 : 1);
    const std::string selected = savedBeforeTheKill ? "third" : "second";

    // The next launch rebuilds that window: the selected tab loads, the other waits.
    const auto firstRequests = server.requestsFor("/first").size();
    const auto selectedRequests = server.requestsFor("/" + selected).size();
    const pid_t again = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page " + selected, 30)) << harness.output(again);
    // The stored title shows before the page loads again.
    EXPECT_TRUE(test::waitUntil([&] { return server.requestsFor("/" + selected).size() > selectedRequests; }));
    test::letTimePass(1.5);  // the other tab keeps waiting
    EXPECT_EQ(server.requestsFor("/first").size(), firstRequests);
    EXPECT_EQ(harness.terminate(again), 0);
}

// On this desktop closing the last window is how people quit: its tabs come back at the next start, and
// the program ends as it would for Ctrl+Q.
TEST(SessionProgram, ClosingTheLastWindowThroughTheWindowManagerKeepsItsTabsForTheNextStart) {
    test::LoopbackServer server;
    for (const char* name : {"one", "two", "three"}) server.route(std::string("/") + name, page(std::string("Page ") + name));
    test::ProgramHarness harness;
    const auto manager = harness.startWindowManager();
    const auto sessionPath = harness.dataDirectory() + "/Data/session.json";
    const std::vector<std::string> urls{server.url("/one"), server.url("/two"), server.url("/three")};
    const pid_t browser = harness.launch(urls);
    for (const char* name : {"/one", "/two", "/three"}) ASSERT_TRUE(server.waitForRequest(name, 30)) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(sessionPath).find("/three") != std::string::npos; })) << harness.output(browser);
    std::string window;
    ASSERT_TRUE(test::waitUntil([&] { return !(window = browserWindow(harness, "Page ")).empty(); }, 20))
        << testing::PrintToString(harness.windowTitles());
    harness.screenshot("session-before-window-manager-close");

    // The window manager's close (Alt+F4 under openbox sends the window its delete request), as its ✕ does.
    harness.runCommand("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers alt+F4");
    ASSERT_EQ(harness.waitForExit(browser, 30), 0) << harness.output(browser);
    const auto written = readSession(harness);
    ASSERT_TRUE(written.is_object()) << test::readText(sessionPath);
    ASSERT_EQ(written["windows"].size(), 1u) << written.dump();
    EXPECT_EQ(tabURLs(written["windows"][0]), urls);

    // The next start brings them back.
    const pid_t again = harness.launch();
    ASSERT_TRUE(test::waitUntil([&] { return browserWindow(harness, "Page ") != ""; }, 30)) << harness.output(again);
    harness.screenshot("session-after-window-manager-close");
    EXPECT_EQ(harness.terminate(again), 0);
    const auto rewritten = readSession(harness);
    ASSERT_EQ(rewritten["windows"].size(), 1u) << rewritten.dump();
    EXPECT_EQ(tabURLs(rewritten["windows"][0]), urls);
    ::kill(manager, SIGTERM);
}

// A maximised window comes back maximised, and leaves that state for the frame it had before.
TEST(SessionProgram, AMaximisedWindowComesBackMaximisedWithTheFrameItReturnsTo) {
    test::LoopbackServer server;
    server.route("/wide", page("Page wide"));
    test::ProgramHarness harness;
    const auto manager = harness.startWindowManager();
    const pid_t browser = harness.launch({server.url("/wide")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page wide", 30)) << harness.output(browser);
    auto window = browserWindow(harness, "Page wide");
    ASSERT_FALSE(window.empty());
    auto state = [&] { return harness.runCommand("xprop -id " + window + " _NET_WM_STATE 2>/dev/null"); };
    const auto sessionPath = harness.dataDirectory() + "/Data/session.json";
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(sessionPath).find("/wide") != std::string::npos; }));
    const auto ordinaryFrame = readSession(harness)["windows"][0]["frame"];

    // A click on the window's maximise button, the third at the top left of the sidebar, under the menu bar.
    harness.runCommand("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool mousemove --window " + window +
                       " 109 48 click 1");
    ASSERT_TRUE(test::waitUntil([&] { return state().find("MAXIMIZED_VERT") != std::string::npos; }, 20)) << state();
    harness.runCommand("xdotool key --clearmodifiers ctrl+q");
    ASSERT_EQ(harness.waitForExit(browser, 30), 0) << harness.output(browser);
    const auto written = readSession(harness);
    ASSERT_EQ(written["windows"].size(), 1u) << written.dump();
    EXPECT_EQ(written["windows"][0]["state"], "maximized") << written.dump();
    EXPECT_EQ(written["windows"][0]["frame"], ordinaryFrame) << "the frame it returns to, not the screen's";

    const pid_t again = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page wide", 30)) << harness.output(again);
    window = browserWindow(harness, "Page wide");
    ASSERT_TRUE(test::waitUntil([&] { return state().find("MAXIMIZED_VERT") != std::string::npos; }, 20)) << state();
    harness.screenshot("session-maximised-restored");
    EXPECT_EQ(harness.terminate(again), 0);
    EXPECT_EQ(readSession(harness)["windows"][0]["state"], "maximized");
    ::kill(manager, SIGTERM);
}

}  // namespace
}  // namespace quenmar
