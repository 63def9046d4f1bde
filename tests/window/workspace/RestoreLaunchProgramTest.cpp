// The launch as a user meets it: the window in front gets its page requested before it is first drawn, a
// saved session paints its front window first and makes web views only for the tabs it shows, and what
// the other tabs hold is kept meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/LaunchTraceReader.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::HttpResponse;

std::string pagePath(int window, int tab) { return "/w" + std::to_string(window) + "t" + std::to_string(tab); }
std::string pageTitle(int window, int tab) { return "Page " + std::to_string(window) + "-" + std::to_string(tab); }

class RestoreLaunch : public ::testing::Test {
protected:
    test::LoopbackServer server;
    test::ProgramHarness harness;
    std::string tracePath = harness.home() + "/launch-trace";

    void SetUp() override { harness.setEnvironment("QUENMAR_LAUNCH_TRACE", tracePath); }

    // Windows back to front, as the file lists them; window w selects tab w % tabs.
    nlohmann::json seedSession(int windows, int tabs) {
        nlohmann::json list = nlohmann::json::array();
        for (int w = 0; w < windows; ++w) {
            nlohmann::json tabList = nlohmann::json::array();
            for (int t = 0; t < tabs; ++t) {
                server.route(pagePath(w, t), HttpResponse::page(pageTitle(w, t)));
                tabList.push_back({{"url", server.url(pagePath(w, t))}, {"title", "Stored " + std::to_string(w) + "-" + std::to_string(t)}, {"isUnloaded", false}});
            }
            list.push_back({{"tabs", tabList}, {"selectedIndex", w % tabs}, {"frame", "{{" + std::to_string(40 * w) + ", 40}, {700, 500}}"}});
        }
        const nlohmann::json session = {{"windows", list}, {"version", 2}};
        std::filesystem::create_directories(harness.dataDirectory() + "/Data");
        test::writeText(harness.dataDirectory() + "/Data/session.json", session.dump(2));
        return session;
    }
};

TEST(RestoreLaunchOrder, TheFrontWindowsPageIsRequestedBeforeItsWindowIsDrawn) {
    struct Case {
        const char* name;
        bool withSession;
        bool withAddress;
    };
    for (const auto& c : {Case{"an address given at launch", false, true}, Case{"a saved session", true, false},
                          Case{"a saved session and an address", true, true}}) {
        SCOPED_TRACE(c.name);
        test::LoopbackServer pages;
        test::ProgramHarness own;
        own.setEnvironment("QUENMAR_LAUNCH_TRACE", own.home() + "/launch-trace");
        pages.route("/given", HttpResponse::page("Given page"));
        if (c.withSession) {
            std::filesystem::create_directories(own.dataDirectory() + "/Data");
            const nlohmann::json session = {{"windows", {{{"tabs", {{{"url", pages.url("/w0t0")}, {"title", "Stored"}, {"isUnloaded", false}}}}, {"selectedIndex", 0}}}},
                                            {"version", 2}};
            pages.route("/w0t0", HttpResponse::page(pageTitle(0, 0)));
            test::writeText(own.dataDirectory() + "/Data/session.json", session.dump(2));
        }
        const pid_t pid = own.launch(c.withAddress ? std::vector<std::string>{pages.url("/given")} : std::vector<std::string>{});
        const std::string expectedPath = c.withAddress ? "/given" : "/w0t0";
        ASSERT_TRUE(pages.waitForRequest(expectedPath, 30)) << own.output(pid);
        ASSERT_TRUE(test::waitUntil([&] { return test::readLaunchTrace(own.home() + "/launch-trace").has("first-frame"); })) << own.output(pid);
        const auto trace = test::readLaunchTrace(own.home() + "/launch-trace");
        ASSERT_TRUE(trace.has("page-requested"));
        ASSERT_TRUE(trace.has("window-presented"));
        EXPECT_LT(trace.position("page-requested"), trace.position("window-presented"));
        EXPECT_LT(trace.position("window-presented"), trace.position("first-frame"));
        // The launch bench sets the size of the first frame beside its bare window's: a new window paints at its default size.
        if (!c.withSession) {
            EXPECT_TRUE(trace.has("size-816x616"));
        }
        EXPECT_TRUE(own.waitForWindowTitle(c.withAddress ? "Given page" : pageTitle(0, 0), 30));
        EXPECT_EQ(own.terminate(pid), 0) << own.output(pid);
    }
}

// The window waits a little for its page before it is first drawn, never for a page that does not answer.
TEST_F(RestoreLaunch, AWindowWhosePageNeverAnswersIsShownAnyway) {
    server.route("/silent", [](const test::HttpRequest&) {
        HttpResponse response;
        response.stall = true;
        return response;
    });
    const pid_t pid = harness.launch({server.url("/silent")});
    ASSERT_TRUE(server.waitForRequest("/silent", 30)) << harness.output(pid);
    ASSERT_TRUE(test::waitUntil([&] { return test::readLaunchTrace(tracePath).has("first-frame"); }, 30)) << harness.output(pid);
    const auto trace = test::readLaunchTrace(tracePath);
    EXPECT_LT(trace.position("page-requested"), trace.position("window-presented"));
    EXPECT_TRUE(trace.has("window-mapped"));
    EXPECT_EQ(harness.terminate(pid), 0) << harness.output(pid);
}

TEST_F(RestoreLaunch, ASessionPaintsItsFrontWindowFirstAndLoadsOnlyTheShownTabs) {
    constexpr int windows = 4, tabs = 5;
    const auto seeded = seedSession(windows, tabs);
    const pid_t pid = harness.launch();
    ASSERT_TRUE(test::waitUntil([&] { return test::readLaunchTrace(tracePath).has("session-restored"); }, 60)) << harness.output(pid);
    for (int w = 0; w < windows; ++w) ASSERT_TRUE(server.waitForRequest(pagePath(w, w % tabs), 30)) << w;
    for (int w = 0; w < windows; ++w) EXPECT_TRUE(harness.waitForWindowTitle(pageTitle(w, w % tabs), 30)) << w;

    // The last window of the file was in front: its page is asked for first, before its window paints and the
    // rest exist. (Which web process reaches the server first is up to the system's scheduler.)
    const auto trace = test::readLaunchTrace(tracePath);
    EXPECT_LT(trace.position("page-requested"), trace.position("first-frame"));
    EXPECT_LT(trace.position("first-frame"), trace.position("session-restored"));
    // The trace lists every step of the windows behind, one window after the other and all after the front
    // window painted, each with what it took.
    std::vector<std::string> steps;
    for (const auto& [event, at] : trace.events) {
        if (event.rfind("restore-", 0) != 0) continue;
        EXPECT_GT(at, *trace.first("first-frame")) << event;
        EXPECT_NE(event.find("ms"), std::string::npos) << event;
        steps.push_back(event.substr(0, event.rfind('/')));
    }
    std::vector<std::string> expectedSteps;
    for (int left = windows - 2; left >= 0; --left)
        for (const char* step : {"build", "tabs", "page", "surface", "show"})
            expectedSteps.push_back(std::string("restore-window-") + step + "/left-" + std::to_string(left));
    EXPECT_EQ(steps, expectedSteps);
    // Tabs never shown make no web view and load nothing, a window's blank first tab included.
    EXPECT_EQ(trace.webViewsMade, windows);
    for (int w = 0; w < windows; ++w) {
        for (int t = 0; t < tabs; ++t) {
            if (t != w % tabs) {
                EXPECT_FALSE(server.wasRequested(pagePath(w, t))) << pagePath(w, t);
            }
        }
    }
    harness.screenshot("restore-launch-front-window");

    // Selecting a tab never shown (Ctrl+2 in the front window) makes its view and loads its page.
    constexpr int front = windows - 1;
    harness.runCommand("xdotool search --onlyvisible --name '" + pageTitle(front, front % tabs) + "' windowactivate --sync 2>/dev/null; xdotool key ctrl+2");
    ASSERT_TRUE(server.waitForRequest(pagePath(front, 1), 30)) << harness.output(pid);
    EXPECT_TRUE(harness.waitForWindowTitle(pageTitle(front, 1), 30));
    EXPECT_EQ(test::readLaunchTrace(tracePath).webViewsMade, trace.webViewsMade + 1);

    // Every tab is written back as it was stored, the shown ones with their pages' titles.
    EXPECT_EQ(harness.terminate(pid), 0) << harness.output(pid);
    const auto written = nlohmann::json::parse(test::readText(harness.dataDirectory() + "/Data/session.json"), nullptr, false);
    ASSERT_TRUE(written.is_object());
    ASSERT_EQ(written["windows"].size(), static_cast<std::size_t>(windows));
    for (int w = 0; w < windows; ++w) {
        SCOPED_TRACE(w);
        const auto& window = written["windows"][w];
        ASSERT_EQ(window["tabs"].size(), static_cast<std::size_t>(tabs));
        EXPECT_EQ(window["selectedIndex"], w == front ? 1 : w % tabs);
        for (int t = 0; t < tabs; ++t) {
            const bool shown = t == w % tabs || (w == front && t == 1);
            EXPECT_EQ(window["tabs"][t]["url"], server.url(pagePath(w, t)));
            EXPECT_EQ(window["tabs"][t]["title"], shown ? pageTitle(w, t) : seeded["windows"][w]["tabs"][t]["title"].get<std::string>());
        }
    }
}

// Someone may start typing in the front window as soon as it shows: the windows restored behind it never
// take the keyboard from it (no key is lost), and the session still lists it in front.
TEST_F(RestoreLaunch, TheWindowsRestoredBehindLeaveTheFrontWindowTheKeyboard) {
    constexpr int windows = 6;
    seedSession(windows, 1);
    constexpr int front = windows - 1;
    server.route(pagePath(front, 0), [](const test::HttpRequest&) {
        return HttpResponse{200, "text/html; charset=utf-8",
                            // Ready once the field holds the keyboard: a key typed before that has nowhere to go.
                            "<html><head><title>Front loading</title><script>let lost = false;"
                            "const ready = () => { if (document.hasFocus() && document.activeElement && document.activeElement.id === 'field')"
                            " document.title = 'Front ready'; else setTimeout(ready, 20); };"
                            "addEventListener('load', ready);"
                            "addEventListener('blur', () => { lost = true; document.title = 'Front lost the keyboard'; });"
                            "addEventListener('input', (e) => { if (!lost) document.title = 'Typed ' + e.target.value; });"
                            "</script></head><body><input id=field autofocus></body></html>"};
    });
    // Whether a shown window takes the keyboard is the window manager's to decide: start one on the
    // harness's display.
    const pid_t manager = harness.startWindowManager();
    ASSERT_FALSE(HasFailure());

    const pid_t pid = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Front ready", 30)) << harness.output(pid);
    // Typed while the other windows come back.
    const std::string typed = "restoredbehindthefrontwindow";
    harness.runCommand("xdotool type --delay 60 " + typed);
    EXPECT_TRUE(harness.waitForWindowTitle("Typed " + typed, 30)) << testing::PrintToString(harness.windowTitles());
    ASSERT_TRUE(test::waitUntil([&] { return test::readLaunchTrace(tracePath).has("session-restored"); }, 60)) << harness.output(pid);
    for (int w = 0; w < front; ++w) ASSERT_TRUE(harness.waitForWindowTitle(pageTitle(w, 0), 30)) << w;

    EXPECT_EQ(harness.terminate(pid), 0) << harness.output(pid);
    const auto written = nlohmann::json::parse(test::readText(harness.dataDirectory() + "/Data/session.json"), nullptr, false);
    ASSERT_TRUE(written.is_object());
    ASSERT_EQ(written["windows"].size(), static_cast<std::size_t>(windows));
    for (int w = 0; w < windows; ++w) EXPECT_EQ(written["windows"][w]["tabs"][0]["url"], server.url(pagePath(w, 0))) << "file order, back to front";
    ::kill(manager, SIGTERM);
}

}  // namespace
}  // namespace quenmar
