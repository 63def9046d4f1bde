// The real program under its own display: pages load and are drawn, URLs reach the running browser, the mode
// follows the bundle folder's name, and the languages reach the pages.
#include <gtest/gtest.h>

#include "data/AppStorage.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {
using test::HttpResponse;
// Held in auto, so this compiles only while page has a single overload; a call through the pointer
// must also pass each argument, as defaults don't apply.
constexpr auto pageResponse = &HttpResponse::page;
using test::LoopbackServer;
using test::ProgramHarness;

TEST(Launch, OpensTheGivenAddressAndQuitsCleanlyOnSigterm) {
    LoopbackServer server;
    server.route("/hello", pageResponse("Hello Quenmar"));
    ProgramHarness harness;
    const pid_t pid = harness.launch({server.url("/hello")});

    // The request is checked before the title, so a failure shows whether the address was not
    // loaded or the page was loaded but not shown.
    ASSERT_TRUE(server.waitForRequest("/hello", 30)) << harness.output(pid);
    EXPECT_TRUE(harness.waitForWindowTitle("Hello Quenmar", 30));
    harness.screenshot("launch-hello");
    EXPECT_TRUE(ProgramHarness::waitForFile(harness.dataDirectory() + "/Data", 10));

    // Exit status 0 means the program handled the signal and ended normally, rather than being
    // killed by it.
    EXPECT_EQ(harness.terminate(pid, 10), 0) << harness.output(pid);
}

TEST(Launch, SecondLaunchHandsItsAddressToTheRunningBrowser) {
    LoopbackServer server;
    server.route("/first", pageResponse("First Page"));
    server.route("/second", pageResponse("Second Page"));
    ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/first")});
    // The first window must be up before the second launch, or there might be no running browser
    // yet to take the address.
    ASSERT_TRUE(harness.waitForWindowTitle("First Page", 30)) << harness.output(browser);

    const pid_t second = harness.launch({server.url("/second")});
    // The second process has to end by itself; one that became a browser of its own would still be
    // running after 20 seconds.
    EXPECT_EQ(harness.waitForExit(second, 20), 0) << harness.output(second);
    EXPECT_TRUE(server.waitForRequest("/second", 20));
    EXPECT_TRUE(harness.waitForWindowTitle("Second Page", 20));
    EXPECT_TRUE(harness.isRunning(browser));
    EXPECT_EQ(harness.terminate(browser), 0);
}

// Pages are painted, also when their tab comes back (without a GPU the engine paints them without GL).
TEST(Launch, PagesAreDrawnAndDrawnAgainWhenTheirTabComesBack) {
    LoopbackServer server;
    server.route("/green", test::colouredPage("Green page"));
    server.route("/second", pageResponse("Second page"));
    ProgramHarness harness;
    const pid_t pid = harness.launch({server.url("/green")});
    ASSERT_TRUE(harness.waitForWindowTitle("Green page", 30)) << harness.output(pid);
    // The window is found by its title, so the green tab must be in front. The sampled point lies
    // three quarters across and down, clear of tabs at the top or left: a 1200x800 window at (100,
    // 50) is read at (1000, 650).
    const auto pageIsGreen = [&](const char* shotName) {
        const auto window = test::windowGeometry(harness, "Green page");
        const auto shot = test::loadShot(harness.screenshot(shotName));
        return test::isPageGreen(shot, window.x + window.width * 3 / 4, window.y + window.height * 3 / 4);
    };
    EXPECT_TRUE(pageIsGreen("page-drawn-first"));
    // A second tab in front, then the first one again (the running browser shows an address it already has).
    harness.launch({server.url("/second")});
    // Without this wait, the next one could be met by the green title still showing from before
    // the switch.
    ASSERT_TRUE(harness.waitForWindowTitle("Second page", 30)) << harness.output(pid);
    harness.launch({server.url("/green")});
    ASSERT_TRUE(harness.waitForWindowTitle("Green page", 30)) << harness.output(pid);
    // The title can change before the page is repainted, so fresh screenshots are taken until one
    // is green.
    EXPECT_TRUE(test::waitUntil([&] { return pageIsGreen("page-drawn-back"); }, 30, 0.5));
    EXPECT_EQ(harness.terminate(pid, 10), 0) << harness.output(pid);
}

TEST(Launch, WebContentLanguageReachesPages) {
    LoopbackServer server;
    server.route("/lang", pageResponse("Language"));
    ProgramHarness harness;
    harness.writeDefaults({{"browser.webContentLanguage", "de"}});
    const pid_t pid = harness.launch({server.url("/lang")});
    auto request = server.waitForRequest("/lang", 30);
    ASSERT_TRUE(request) << harness.output(pid);
    // rfind with position 0 matches only at the start: "de-DE,en" gives 0, while "en,de" gives
    // npos and fails.
    EXPECT_EQ(request->header("accept-language").rfind("de", 0), 0u) << request->header("accept-language");
    harness.terminate(pid);
}

TEST(Launch, RenamedBundleRunsAsSingleSiteAppWithItsOwnSettings) {
    LoopbackServer server;
    server.route("/app", pageResponse("App Page"));
    ProgramHarness harness;
    // The browser's own defaults ask for French; the app's settings file asks for German and must win.
    harness.writeDefaults({{"browser.webContentLanguage", "fr"}});
    // The same folder name is used for the settings, the saved app and the bundle copy below; the
    // app finds its data by it, so all three must match.
    const auto appFolder = harness.dataDirectory() + "/Data/Apps/Test App.app";
    harness.runCommand("mkdir -p '" + appFolder + "'");
    test::writeText(appFolder + "/settings.json", R"({"browser.webContentLanguage": "de"})");

    DataDirectory data(harness.dataHome(), std::string("org.quenmar.Quenmar"));
    // Saved before the launch, which passes no address: the request for /app can then come only
    // from this record.
    ASSERT_TRUE(AppStorage(data).saveApp(QMItem("AAAAAAAA-0000-4000-8000-000000000000", "url", server.url("/app")), "Test App.app"));

    const auto bundle = harness.copyBundle("Test App.app");
    const pid_t app = harness.launch({}, bundle);
    auto request = server.waitForRequest("/app", 30);
    ASSERT_TRUE(request) << harness.output(app);
    EXPECT_EQ(request->header("accept-language").rfind("de", 0), 0u) << request->header("accept-language");
    EXPECT_EQ(harness.terminate(app), 0);
    // Read after the app has ended, so a write during shutdown that replaced German with the
    // browser's French would show here.
    EXPECT_EQ(nlohmann::json::parse(test::readText(appFolder + "/settings.json"))["browser.webContentLanguage"], "de");
}

TEST(Launch, AppFolderIsCreatedForANewApp) {
    ProgramHarness harness;
    const auto bundle = harness.copyBundle("Quenmar Mail.app");
    const pid_t app = harness.launch({}, bundle);
    EXPECT_TRUE(ProgramHarness::waitForFile(harness.dataDirectory() + "/Data/Apps/Quenmar Mail.app", 30)) << harness.output(app);
    EXPECT_TRUE(harness.waitForWindowTitle("New Tab", 20));
    harness.screenshot("app-without-manifest");
    // Absence can't be waited for, so this passes only after the full half second without the
    // file, with the window already up.
    EXPECT_FALSE(ProgramHarness::waitForFile(harness.dataDirectory() + "/Data/Apps/Quenmar Mail.app/settings.json", 0.5));
    EXPECT_EQ(harness.terminate(app), 0);
}

}  // namespace
}  // namespace quenmar
