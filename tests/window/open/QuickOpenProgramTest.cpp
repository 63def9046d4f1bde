// The quick-open panel of the running browser: typed addresses and searches load in the tab, history is
// found by a word of its title, Escape and a click outside the cards close the panel.
#include <gtest/gtest.h>

#include <glib.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

namespace quenmar {
namespace {
using test::HttpResponse;
constexpr auto pageResponse = &HttpResponse::page;

class QuickOpenProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/alpha", pageResponse("Alpha Zebrafish Notes"));
        server.route("/start", pageResponse("Start Page"));
        server.route("/saved", pageResponse("Saved Page"));
        server.route("/search", pageResponse("search"));
        for (const char* path : {"/after-escape", "/after-click", "/lost-escape", "/lost-click"}) server.route(path, pageResponse(std::string(path + 1) + " Page"));
        harness.writeDefaults({{"browser.searchEngine", "custom"}, {"browser.customSearchURLTemplate", server.url("/search?q=%s")}});
    }
    void keys(const std::string& keys) { harness.runCommand("xdotool key --delay 60 " + keys); }
    void type(const std::string& text) { harness.runCommand("xdotool type --delay 40 '" + text + "'"); }
    void focusWindow(const std::string& title) {
        harness.runCommand("xdotool search --onlyvisible --name '" + title + "' windowactivate --sync 2>/dev/null");
    }

    test::LoopbackServer server;
    test::ProgramHarness harness;
};

TEST_F(QuickOpenProgram, TypedAddressesSearchesHistoryAndSavedLinksOpenFromThePanel) {
    g_mkdir_with_parents((harness.dataDirectory() + "/Data").c_str(), 0700);
    std::ofstream(harness.dataDirectory() + "/Data/saved.json")
        << nlohmann::json::array({{{"id", "5A7ED000-0000-4000-8000-000000000000"}, {"title", "Kept Recipe"}, {"url", server.url("/saved")}}}).dump();
    const pid_t browser = harness.launch({server.url("/start")});
    ASSERT_TRUE(harness.waitForWindowTitle("Start Page", 30)) << harness.output(browser);
    focusWindow("Start Page");

    // The new-tab shortcut opens an empty tab with the panel; an address without scheme loads in it.
    keys("ctrl+t");
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& title : harness.windowTitles()) {
            if (title.find("Start Page") == std::string::npos) return true;
        }
        return false;
    })) << "the key press for a new tab was lost";
    type("127.0.0.1:" + std::to_string(server.port()) + "/alpha");
    keys("Return");
    if (!server.waitForRequest("/alpha")) {
        harness.screenshot("quick-open-typed-address");
        FAIL() << "the typed address was not loaded\n" << harness.output(browser);
    }
    ASSERT_TRUE(harness.waitForWindowTitle("Alpha Zebrafish Notes", 20));

    // Words that are no address go to the chosen engine.
    keys("ctrl+l");
    type("purple kittens");
    harness.screenshot("quick-open-search-typed");
    keys("Return");
    auto search = server.waitForRequest("/search");
    ASSERT_TRUE(search) << harness.output(browser);
    EXPECT_NE(search->query().find("purple"), std::string::npos) << search->query();
    EXPECT_NE(search->query().find("kittens"), std::string::npos) << search->query();
    ASSERT_TRUE(harness.waitForWindowTitle("search", 20));

    // The visit to /alpha is found by a word of its title: the suggestion first, then the history row.
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(harness.dataDirectory() + "/Data/items.json").find("Zebrafish") != std::string::npos; }));
    keys("ctrl+l");
    type("zebrafish");
    harness.screenshot("quick-open-history-match");
    keys("Down Return");
    EXPECT_TRUE(test::waitUntil([&] { return server.requestsFor("/alpha").size() == 2u; })) << "the history row did not open";
    ASSERT_TRUE(harness.waitForWindowTitle("Alpha Zebrafish Notes", 20));

    // A saved link, by its title.
    keys("ctrl+l");
    type("kept recipe");
    keys("Down Return");
    EXPECT_TRUE(server.waitForRequest("/saved")) << "the saved link did not open";
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST_F(QuickOpenProgram, EscapeAndAClickOutsideTheCardsClose) {
    const pid_t browser = harness.launch({server.url("/start")});
    ASSERT_TRUE(harness.waitForWindowTitle("Start Page", 30)) << harness.output(browser);
    focusWindow("Start Page");
    const std::string origin = "127.0.0.1:" + std::to_string(server.port());

    // Text typed before the panel closes is dropped: the Return after it reaches the page and opens
    // nothing, while the panel opened next loads what is typed into it.
    struct Case {
        const char* lost;
        const char* opened;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"/lost-escape", "/after-escape", [&] { keys("Escape"); }},
        // A click on the dimmed page area below the cards.
        {"/lost-click", "/after-click",
         [&] { harness.runCommand("xdotool mousemove --window $(xdotool search --onlyvisible --name 'Page' | head -1) 520 520 click 1"); }},
    };
    for (const auto& c : cases) {
        keys("ctrl+l");
        type(origin + c.lost);
        c.close();
        keys("Return ctrl+l");
        type(origin + c.opened);
        keys("Return");
        if (!server.waitForRequest(c.opened)) {
            harness.screenshot(std::string("quick-open-not-opened-") + (c.opened + 1));
            std::string requested;
            for (const auto& request : server.requests()) requested += request.target + " ";
            FAIL() << c.opened << " not requested; requests: " << requested << "\n" << harness.output(browser);
        }
        EXPECT_FALSE(server.wasRequested(c.lost)) << c.lost;
        ASSERT_TRUE(harness.waitForWindowTitle(std::string(c.opened + 1) + " Page", 20));
    }
    EXPECT_EQ(harness.terminate(browser), 0);
    // The panel's widgets go with their window, none left behind in a finalised parent.
    EXPECT_EQ(harness.output(browser).find("still has children left"), std::string::npos) << harness.output(browser);
}

}  // namespace
}  // namespace quenmar
