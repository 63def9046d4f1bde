// The real program under a window manager, driven the way a person does with keys: the menu bar's menus
// opened with F10 while the window stands partly off the screen, a tab placement chosen from the bar, and
// the source view toggled across a tab switch, and a page's menu left open while the tabs move. None may log
// a GTK warning or critical, and an opened menu shows on the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <sstream>
#include <string>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {


constexpr int kMenuShadow = 16;

// A menu is taller than a tooltip.
std::vector<test::WindowGeometry> openMenusOverWindow(const test::ProgramHarness& harness, const test::WindowGeometry& window) {
    std::vector<test::WindowGeometry> menus;
    for (const auto& popup : test::popupWindows(harness, {window}))
        if (popup.height > test::kTallestTooltip) menus.push_back(popup);
    return menus;
}

TEST(MenuBarKeysProgram, F10OpensMenusOnTheScreenWithTheWindowPartlyOffItAndLogsNothing) {
    test::LoopbackServer server;
    test::ProgramHarness harness;
    const pid_t manager = harness.startWindowManager();
    test::seedThreePageSession(harness, server);
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page two", 30)) << harness.output(browser);
    const std::string find = "xdotool search --onlyvisible --name 'Page two' ";

    struct Place {
        const char* what;
        int x, y;
    };
    // The first menu's title lies off the screen in each but the last.
    const std::vector<Place> places = {
        {"past the left edge", -400, 100},
        {"past the top edge", 100, -60},
        {"past both", -400, -60},
        {"on the screen", 100, 100},
    };
    for (const auto& place : places) {
        harness.runCommand(find + "windowmove --sync %@ " + std::to_string(place.x) + " " + std::to_string(place.y) + " 2>/dev/null");
        ASSERT_TRUE(test::waitUntil([&] {
            const auto window = test::windowGeometry(harness, "Page two");
            return window.x == place.x && window.y == place.y;
        }, 10)) << place.what;
        const auto window = test::windowGeometry(harness, "Page two");
        harness.runCommand(find + "windowactivate --sync %@ 2>/dev/null; xdotool key F10");
        ASSERT_TRUE(test::waitUntil([&] { return !openMenusOverWindow(harness, window).empty(); }, 10)) << place.what << "\n" << harness.output(browser);
        // Through the next menus and back, as the arrow keys go.
        for (const char* key : {"Right", "Right", "Left"}) {
            harness.runCommand(std::string("xdotool key ") + key);
            ASSERT_TRUE(test::waitUntil([&] { return !openMenusOverWindow(harness, window).empty(); }, 10)) << place.what << ", " << key;
        }
        // Only the menu's shadow may reach past the screen's edge.
        for (const auto& menu : openMenusOverWindow(harness, window)) {
            EXPECT_GE(menu.x, -kMenuShadow) << place.what;
            EXPECT_GE(menu.y, -kMenuShadow) << place.what;
            EXPECT_GT(menu.width, 1) << place.what;
        }
        harness.screenshot(std::string("menu-bar-keys-") + std::to_string(&place - places.data()));
        harness.runCommand("xdotool key Escape");
        EXPECT_TRUE(test::waitUntil([&] { return openMenusOverWindow(harness, window).empty(); }, 10)) << place.what;
        EXPECT_EQ(harness.warningLines(browser), "") << place.what;
    }
    EXPECT_EQ(harness.terminate(browser), 0);
    ::kill(manager, SIGTERM);
}

// Where the page starts from the window's left edge, along its middle row: the sidebar or the ring of the
// top tabs lies left of it; -1 while the page is not on show.
int pageLeftOf(const test::ProgramHarness& harness, const test::WindowGeometry& window) {
    const auto shot = test::loadShot(harness.screenshot("tab-placement-page-left"));
    for (int x = window.x; x < window.x + window.width; ++x)
        if (test::isPageGreen(shot, x, window.y + window.height / 2)) return x - window.x;
    return -1;
}

// A placement chosen from View › Tab Placement with the pointer, however View was opened and with the
// quick-open panel holding the keyboard: the window takes it, and no other menu of the bar opens in place
// of the closing ones.
TEST(MenuBarKeysProgram, TabPlacementChosenFromTheMenuBarTakesEffectAndOpensNoOtherMenu) {
    test::LoopbackServer server;
    test::ProgramHarness harness;
    const pid_t manager = harness.startWindowManager();
    harness.writeDefaults({{"browser.tabLayout", "sidebar"}});
    test::seedThreePageSession(harness, server);
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page two", 30)) << harness.output(browser);
    const std::string find = "xdotool search --onlyvisible --name 'Page two' ";
    harness.runCommand(find + "windowmove --sync %@ 100 100 2>/dev/null");
    ASSERT_TRUE(test::waitUntil([&] { return test::windowGeometry(harness, "Page two").x == 100; }, 10));
    const auto window = test::windowGeometry(harness, "Page two");
    const auto at = [&](int x, int y) {
        return " mousemove --sync " + std::to_string(window.x + x) + " " + std::to_string(window.y + y) + " sleep 0.2";
    };
    constexpr int kTopTabsPageLeft = 8;
    ASSERT_TRUE(test::waitUntil([&] { return pageLeftOf(harness, window) > kTopTabsPageLeft; })) << pageLeftOf(harness, window);

    const auto placeTabs = [&](const char* placement) {
        harness.runCommand(std::string("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar "
                                       "--method org.gtk.Actions.Activate changeTabPlacement \"[<'") + placement + "'>]\" \"{}\" 2>&1");
    };
    const std::function<bool()> showsTopTabs = [&] { return pageLeftOf(harness, window) == kTopTabsPageLeft; };
    const std::function<bool()> showsSidebar = [&] { return pageLeftOf(harness, window) > kTopTabsPageLeft; };

    const std::string clickView = "xdotool" + at(179, 10) + " click 1";
    const std::string keysToView = "xdotool" + at(500, 400) + " key F10 sleep 0.3 key Right Right Right";
    constexpr int kTopY = 316, kLeftY = 346;  // the submenu's rows, level with Tab Placement
    struct Way {
        const char* what;
        bool toTop;            // Top chosen from the sidebar, or Left from the top tabs
        bool withQuickOpen;    // the quick-open panel shown over the page, holding the keyboard
        std::string opensView;
    };
    const std::vector<Way> ways = {
        {"Top, View clicked", true, false, clickView},
        {"Top, View reached with F10 and the arrow keys", true, false, keysToView},
        {"Left under quick open, View clicked", false, true, clickView},
        {"Left under quick open, View reached with F10 and the arrow keys", false, true, keysToView},
    };
    for (const auto& way : ways) {
        placeTabs(way.toTop ? "sidebar" : "top");
        ASSERT_TRUE(test::waitUntil(way.toTop ? showsSidebar : showsTopTabs)) << way.what;
        harness.runCommand(find + "windowactivate --sync %@ 2>/dev/null");
        if (way.withQuickOpen) {
            harness.runCommand("xdotool key ctrl+l");
            ASSERT_TRUE(test::waitUntil([&] { return pageLeftOf(harness, window) < 0; })) << way.what;  // the page dimmed under it
        }
        harness.runCommand(way.opensView);
        ASSERT_TRUE(test::waitUntil([&] { return openMenusOverWindow(harness, window).size() == 1u; }, 10)) << way.what;
        harness.runCommand("xdotool" + at(221, 310) + " click 1");
        ASSERT_TRUE(test::waitUntil([&] { return openMenusOverWindow(harness, window).size() == 2u; }, 10)) << way.what;
        harness.runCommand("xdotool" + at(473, way.toTop ? kTopY : kLeftY) + " click 1");
        ASSERT_TRUE(test::waitUntil([&] { return openMenusOverWindow(harness, window).empty(); }, 10)) << way.what;
        // A menu opened in place of the closing ones shows within a few frames.
        test::letTimePass(0.5);
        EXPECT_TRUE(openMenusOverWindow(harness, window).empty()) << way.what;
        harness.screenshot("tab-placement-chosen-from-the-menu-bar");
        if (way.withQuickOpen) harness.runCommand("xdotool key Escape");
        EXPECT_TRUE(test::waitUntil(way.toTop ? showsTopTabs : showsSidebar)) << way.what << ": " << pageLeftOf(harness, window);
    }
    EXPECT_EQ(harness.warningLines(browser), "");
    EXPECT_EQ(harness.terminate(browser), 0);
    ::kill(manager, SIGTERM);
}

// A page's menu left open while the tabs move from the sidebar to the top, with the window standing partly off
// the screen: the page slides left under the menu, past the screen's edge. The menu closes with the move
// rather than being laid out again there, and nothing is logged.
TEST(MenuBarKeysProgram, PageMenuOpenWhileTheTabsMoveToTheTopClosesAndLogsNothing) {
    test::LoopbackServer server;
    test::ProgramHarness harness;
    const pid_t manager = harness.startWindowManager();
    harness.writeDefaults({{"browser.tabLayout", "sidebar"}});
    test::seedThreePageSession(harness, server);
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page two", 30)) << harness.output(browser);
    const std::string find = "xdotool search --onlyvisible --name 'Page two' ";
    const auto moveWindow = [&](int x, int y) {
        harness.runCommand(find + "windowmove --sync %@ " + std::to_string(x) + " " + std::to_string(y) + " 2>/dev/null");
        return test::waitUntil([&] {
            const auto window = test::windowGeometry(harness, "Page two");
            return window.x == x && window.y == y;
        }, 10);
    };
    ASSERT_TRUE(moveWindow(100, 100));
    ASSERT_TRUE(test::waitUntil([&] { return pageLeftOf(harness, test::windowGeometry(harness, "Page two")) > 100; }));
    const int sidebarWidth = pageLeftOf(harness, test::windowGeometry(harness, "Page two"));
    // The page starts just right of the screen's left edge; the sidebar lies past it.
    constexpr int kPageLeftOnScreen = 20, kCheckX = 10;
    ASSERT_TRUE(moveWindow(kPageLeftOnScreen - sidebarWidth, 100));
    const auto window = test::windowGeometry(harness, "Page two");
    harness.runCommand(find + "windowactivate --sync %@ 2>/dev/null");
    const auto pageAtCheck = [&] { return test::isPageGreen(test::loadShot(harness.screenshot("page-menu-tabs-move")), kCheckX, window.y + 200); };
    ASSERT_FALSE(pageAtCheck());

    harness.runCommand("xdotool mousemove --sync " + std::to_string(kPageLeftOnScreen + 10) + " " + std::to_string(window.y + 400) + " click 3");
    ASSERT_TRUE(test::waitUntil([&] { return openMenusOverWindow(harness, window).size() == 1u; }, 10)) << harness.output(browser);
    harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar "
                       "--method org.gtk.Actions.Activate changeTabPlacement \"[<'top'>]\" \"{}\" 2>&1");
    // The page now reaches past the screen's edge.
    ASSERT_TRUE(test::waitUntil(pageAtCheck, 10));
    EXPECT_TRUE(test::waitUntil([&] { return openMenusOverWindow(harness, window).empty(); }, 10));
    EXPECT_EQ(harness.warningLines(browser), "");
    EXPECT_EQ(harness.terminate(browser), 0);
    ::kill(manager, SIGTERM);
}

// The source view shown for the first time, with its new text laid out as it comes in, then across a switch
// to another tab and back: the page area is drawn only once laid out.
TEST(MenuBarKeysProgram, SourceViewToggledAcrossATabSwitchLogsNothing) {
    test::LoopbackServer server;
    // The page reports whether it is on show: the source view takes its place.
    server.route("/page", {200, "text/html; charset=utf-8",
                           "<html><head><title>Visible Page</title></head><body>page<script>"
                           "const report = () => fetch('/visibility?' + document.visibilityState);"
                           "document.addEventListener('visibilitychange', report); report();"
                           "</script></body></html>"});
    server.route("/visibility", test::HttpResponse{204, "text/plain", ""});
    const auto lastVisibility = [&] {
        const auto reports = server.requestsFor("/visibility");
        return reports.empty() ? std::string() : reports.back().query();
    };
    test::ProgramHarness harness;
    const pid_t manager = harness.startWindowManager();
    const pid_t browser = harness.launch({server.url("/page")});
    ASSERT_TRUE(harness.waitForWindowTitle("Visible Page", 30)) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return lastVisibility() == "visible"; }, 30)) << harness.output(browser);
    harness.runCommand("xdotool search --onlyvisible --name 'Visible Page' windowactivate --sync %@ 2>/dev/null");

    struct Step {
        const char* keys;
        const char* title;
        const char* visibility;
    };
    const std::vector<Step> steps = {
        {"ctrl+t", "New Tab", nullptr},
        {"Escape ctrl+1", "Visible Page", "visible"},
        {"ctrl+i", "Visible Page", "hidden"},
        {"ctrl+2", "New Tab", nullptr},
        {"Escape ctrl+1", "Visible Page", nullptr},
        {"ctrl+i", "Visible Page", "visible"},
    };
    for (const auto& step : steps) {
        harness.runCommand(std::string("xdotool key --delay 200 ") + step.keys);
        EXPECT_TRUE(harness.waitForWindowTitle(step.title, 10)) << step.keys;
        if (step.visibility) {
            EXPECT_TRUE(test::waitUntil([&] { return lastVisibility() == step.visibility; }, 10)) << step.keys << ": " << lastVisibility();
        }
    }
    harness.screenshot("source-view-toggled-across-tabs");
    EXPECT_EQ(harness.warningLines(browser), "");
    EXPECT_EQ(harness.terminate(browser), 0);
    ::kill(manager, SIGTERM);
}

}  // namespace
}  // namespace quenmar
