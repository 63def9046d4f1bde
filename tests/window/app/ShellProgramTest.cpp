// The real program: addresses handed over at launch and later, the reopen request, and a generated app
// that passes addresses on to the browser.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "data/AppStorage.h"
#include "data/GeneratedAppBundle.h"
#include "data/SystemService.h"
#include "support/AppBundleFixtures.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::HttpResponse;
using test::LoopbackServer;
using test::ProgramHarness;
using test::letTimePass;
using test::waitUntil;
constexpr auto page = &HttpResponse::page;

std::vector<std::string> pagePaths(const LoopbackServer& server) {
    std::vector<std::string> paths;
    // The site icons that tabs look up beside their pages do not count.
    for (const auto& request : server.requests())
        if (request.path != "/favicon.ico") paths.push_back(request.path);
    return paths;
}

TEST(ShellProgram, LaunchAddressesOpenInTheFirstWindowInOrderAndLaterOnesAtOnce) {
    LoopbackServer server;
    server.route("/one", page("Page One"));
    server.route("/two", page("Page Two"));
    server.route("/three", page("Page Three"));
    ProgramHarness harness;
    // Only web pages and files below the root are opened; the other addresses are dropped unseen.
    const pid_t browser = harness.launch({server.url("/one"), "mailto:someone@example.com", "javascript:alert(1)", "file:///",
                                          "https:///no-host", server.url("/two")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page Two", 30)) << harness.output(browser);
    ASSERT_TRUE(waitUntil([&] { return server.requestsFor("/one").size() == 1; }));
    // Each page loads once; the last one handed over is the one shown. (The two loads run side by side, so
    // their requests may arrive in either order; the tab order is checked in the window test.)
    EXPECT_EQ(pagePaths(server).size(), 2u);
    // Both went into the window the launch made; no prompt or page for the dropped ones.
    EXPECT_EQ(harness.windowTitles(), (std::vector<std::string>{"Page Two"}));

    // Once launched, an address opens at once, in the same window.
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/three")}), 20), 0);
    EXPECT_TRUE(harness.waitForWindowTitle("Page Three", 20));
    // Launching again without an address brings the open window back instead of making another.
    EXPECT_EQ(harness.waitForExit(harness.launch({}), 20), 0);
    letTimePass(1.0);  // no second window shows up
    EXPECT_EQ(harness.windowTitles(), (std::vector<std::string>{"Page Three"}));
    harness.screenshot("shell-launch-addresses");
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST(ShellProgram, GeneratedAppHandsAddressesToTheRunningBrowser) {
    LoopbackServer server;
    server.route("/forwarded", page("Forwarded Page"));
    ProgramHarness harness;
    const pid_t browser = harness.launch({});
    ASSERT_TRUE(harness.waitForWindowTitle("New Tab", 30)) << harness.output(browser);

    const auto app = harness.copyBundle("Mail.app");
    const pid_t appProcess = harness.launch({server.url("/forwarded")}, app);
    ASSERT_TRUE(server.waitForRequest("/forwarded", 30)) << harness.output(appProcess);
    // The page is the browser's: it stays after the app has gone, and the app showed no alert.
    EXPECT_EQ(harness.terminate(appProcess), 0);
    EXPECT_TRUE(harness.waitForWindowTitle("Forwarded Page", 20));
    for (const auto& title : harness.windowTitles()) {
        EXPECT_EQ(title.find("Quenmar"), std::string::npos) << title;
    }
    EXPECT_EQ(server.requestsFor("/forwarded").size(), 1u);
    EXPECT_TRUE(harness.isRunning(browser));
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST(ShellProgram, GeneratedAppStartsTheInstalledBrowserWhenNoneRuns) {
    LoopbackServer server;
    server.route("/started", page("Started Page"));
    ProgramHarness harness;
    harness.copyBundle("Quenmar.app");
    const auto app = harness.copyBundle("Mail.app");
    const pid_t appProcess = harness.launch({server.url("/started")}, app);
    ASSERT_TRUE(server.waitForRequest("/started", 40)) << harness.output(appProcess);
    EXPECT_TRUE(harness.waitForWindowTitle("Started Page", 20));
    harness.screenshot("shell-app-started-browser");
    // The browser runs from the installed bundle, not as the app.
    const auto pids = harness.runCommand("xdotool search --onlyvisible --name 'Started Page' getwindowpid %@ 2>/dev/null");
    const pid_t started = static_cast<pid_t>(std::atol(pids.c_str()));
    ASSERT_GT(started, 0) << pids;
    EXPECT_NE(started, appProcess);
    const auto executable = harness.runCommand("readlink /proc/" + std::to_string(started) + "/exe");
    EXPECT_EQ(harness.terminate(appProcess), 0);
    EXPECT_NE(executable.find("/Applications/Quenmar.app/Contents/MacOS/quenmar"), std::string::npos) << executable << " pid " << pids;
    ::kill(started, SIGTERM);
}

TEST(ShellProgram, GeneratedAppSaysSoWhenTheBrowserFoundCannotStart) {
    LoopbackServer server;
    server.route("/refused", page("Refused Page"));
    ProgramHarness harness;
    const auto browser = harness.copyBundle("Quenmar.app");
    harness.runCommand("chmod a-x '" + browser + "/Contents/MacOS/quenmar'");
    const auto app = harness.copyBundle("Mail.app");
    const pid_t appProcess = harness.launch({server.url("/refused")}, app);
    EXPECT_TRUE(harness.waitForWindowTitle("Unable to open Quenmar", 30)) << harness.output(appProcess);
    EXPECT_TRUE(server.requestsFor("/refused").empty());
    EXPECT_EQ(harness.terminate(appProcess), 0);
}

TEST(ShellProgram, GeneratedAppShowsItsStoredIcon) {
    LoopbackServer server;
    server.route("/icon-app", page("Icon App Page"));
    ProgramHarness harness;
    DataDirectory data(harness.dataHome(), std::string("org.quenmar.Quenmar"));
    AppStorage storage(data);
    ASSERT_TRUE(storage.saveApp(QMItem("AAAAAAAA-0000-4000-8000-00000000C0DE", "url", server.url("/icon-app")), "Icon App.app"));
    const auto icon = test::makeIcns({16, 256});
    ASSERT_TRUE(storage.saveAppIcon(icon, "Icon App.app"));
    const auto bundle = harness.copyBundle("Icon App.app");
    ASSERT_FALSE(GeneratedAppBundle::hasCustomIcon(bundle));

    const pid_t app = harness.launch({}, bundle);
    ASSERT_TRUE(harness.waitForWindowTitle("Icon App Page", 30)) << harness.output(app);
    // The bundle took the stored icon as its own, and the window shows it.
    EXPECT_TRUE(waitUntil([&] { return GeneratedAppBundle::hasCustomIcon(bundle); }));
    EXPECT_EQ(GeneratedAppBundle::customIcon(bundle), icon);
    auto window = harness.runCommand("xdotool search --onlyvisible --name 'Icon App Page' | head -n 1");
    while (!window.empty() && window.back() == '\n') window.pop_back();
    ASSERT_FALSE(window.empty());
    const auto property = harness.runCommand("xprop -id " + window + " _NET_WM_ICON | head -c 200");
    EXPECT_NE(property.find("_NET_WM_ICON(CARDINAL)"), std::string::npos) << property;
    EXPECT_EQ(harness.terminate(app), 0);
}

}  // namespace
}  // namespace quenmar
