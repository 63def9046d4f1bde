// Random real clicks and keys over the sidebar, its Saved section, the top strip and its Saved popover of
// the running browser under a window manager, with several tabs, saved links and folders, the arrangement
// switched live now and then, the window moved partly off the screen and back, and the menu bar's menus
// opened with F10; while a menu or popover is open, mostly the keys that move in it and choose or close it.
// Nothing may log a GTK warning or critical, and the program must still answer at the end.
//
// Not part of the usual run; start it with QUENMAR_RANDOM_INPUT_SECONDS=600 and the test program's
// --gtest_also_run_disabled_tests --gtest_filter='RandomInputProgram.*' (20 seconds without the variable).
// QUENMAR_RANDOM_INPUT_SEED repeats a run: the seed used is printed first. QUENMAR_RANDOM_INPUT_GO_ON=1 goes on
// past a fault, so that a whole run shows every fault it meets; it still fails at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {

constexpr double kDefaultSeconds = 20;
// The menu bar's band: clicks stay below it, and its menus are opened with keys.
constexpr int kMenuBarHeight = 30;
// The menu bar's menus from the left, and whether an item may be chosen in them: Quit, Close Tab or Window,
// Print and Minimize would end or stall the run rather than test it.
constexpr bool kMenuChoosable[] = {false, false, true, true, true, true, false, true};
constexpr int kMenuBarMenus = int(std::size(kMenuChoosable));
constexpr int kSidebarWidth = 280, kStripHeight = 90;
// The window's own buttons at the top-left corner (close would end the run): clicks land right of them.
constexpr int kWindowButtonsWidth = 130, kWindowButtonsBottom = 80;

double runSeconds() {
    const char* text = std::getenv("QUENMAR_RANDOM_INPUT_SECONDS");
    const double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

bool goesOnPastFaults() {
    const char* text = std::getenv("QUENMAR_RANDOM_INPUT_GO_ON");
    return text && std::string(text) == "1";
}

unsigned runSeed() {
    if (const char* text = std::getenv("QUENMAR_RANDOM_INPUT_SEED"); text && *text) return unsigned(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "5A7ED%03d-0000-4000-8000-000000000000", n);
    return text;
}

void seedSavedLinks(const test::ProgramHarness& harness, const test::LoopbackServer& server) {
    auto link = [&](int n, const std::string& title) { return nlohmann::json{{"id", uuid(n)}, {"title", title}, {"url", server.url("/saved" + std::to_string(n))}}; };
    const nlohmann::json saved = nlohmann::json::array(
        {link(1, "Recipes"), {{"id", uuid(2)}, {"title", "Work"}, {"children", nlohmann::json::array({link(3, "Plans"), link(4, "Notes")})}},
         {{"id", uuid(5)}, {"title", "Empty folder"}, {"children", nlohmann::json::array()}}, link(6, "News"), link(7, "Music")});
    std::filesystem::create_directories(harness.dataDirectory() + "/Data");
    std::ofstream(harness.dataDirectory() + "/Data/saved.json") << saved.dump();
}


TEST(RandomInputProgram, DISABLED_RandomClicksAndKeysOverTabsAndSavedLinksLogNoWarningAndLeaveTheProgramAnswering) {
    const unsigned seed = runSeed();
    const double seconds = runSeconds();
    std::cout << "random input: seed " << seed << ", " << seconds << " s" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    auto between = [&](int low, int high) { return high <= low ? low : low + int(random() % unsigned(high - low)); };

    test::LoopbackServer server;
    test::ProgramHarness harness;
    // Moving and focusing windows is the window manager's to carry out.
    const auto manager = harness.startWindowManager();
    ASSERT_FALSE(HasFailure());
    for (int n = 1; n <= 7; ++n) server.route("/saved" + std::to_string(n), test::colouredPage("Saved " + std::to_string(n)));
    harness.writeDefaults({{"browser.tabLayout", "top"}});
    test::seedThreePageSession(harness, server);
    seedSavedLinks(harness, server);
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Page two", 30)) << harness.output(browser);
    auto window = test::windowGeometry(harness, "Page two");
    ASSERT_GT(window.width, 600);
    std::string windowId = harness.runCommand("xdotool search --onlyvisible --name 'Page two' 2>/dev/null | head -n 1");
    while (!windowId.empty() && (windowId.back() == '\n' || windowId.back() == ' ')) windowId.pop_back();
    ASSERT_FALSE(windowId.empty());

    const std::vector<std::string> keys = {"Escape", "Escape", "Return", "Tab", "shift+Tab", "Down", "Up", "Left", "Right", "BackSpace",
                                           "space", "a", "ctrl+t", "ctrl+f", "ctrl+l", "ctrl+b", "ctrl+1", "ctrl+2", "ctrl+Tab", "F2", "Delete", "ctrl+i"};
    // What a person presses in an open menu or popover.
    const std::vector<std::string> menuKeys = {"Down", "Down", "Up", "Return", "Escape", "Tab"};
    // The same in a menu of the menu bar, without Tab and the arrows across: which menu is open stays known.
    const std::vector<std::string> menuBarKeys = {"Down", "Down", "Up", "Return", "Escape"};
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool sidebar = false;
    int steps = 0;
    // The menu bar's menu that F10 opened, while it is open.
    int menuBarMenu = -1;
    std::vector<std::string> recent;
    const bool goOn = goesOnPastFaults();
    std::size_t faultsSeen = 0;
    while (std::chrono::steady_clock::now() < end && harness.isRunning(browser)) {
        ++steps;
        std::string command = "xdotool";
        if (chance(4)) {
            // The arrangement switched live, as the setting does.
            sidebar = !sidebar;
            harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar --method "
                               "org.gtk.Actions.Activate changeTabPlacement \"[<'" + std::string(sidebar ? "sidebar" : "top") + "'>]\" \"{}\" >/dev/null 2>&1");
            continue;
        }
        const auto popups = test::popupWindows(harness, {window});
        const bool menuOpen = std::any_of(popups.begin(), popups.end(), [](const auto& popup) { return popup.height > test::kTallestTooltip; });
        // A menu of one item is no taller than a tooltip: the menu bar's menu is open while anything is.
        if (popups.empty()) menuBarMenu = -1;
        if (menuBarMenu >= 0) {
            auto key = menuBarKeys[random() % menuBarKeys.size()];
            if (key == "Return" && !kMenuChoosable[menuBarMenu]) key = "Down";
            command += " key --clearmodifiers " + key;
        } else if (chance(70) && menuOpen) {
            command += " key --clearmodifiers " + menuKeys[random() % menuKeys.size()];
        } else if (popups.empty() && chance(4)) {
            // F10 opens the first menu, the right arrow the next ones.
            menuBarMenu = between(0, kMenuBarMenus);
            command += " key --clearmodifiers F10 sleep 0.3";
            for (int n = 0; n < menuBarMenu; ++n) command += " key --clearmodifiers Right sleep 0.15";
        } else if (!menuOpen && chance(3)) {
            // The window dragged partly past an edge of the screen, or back, and brought to the front.
            const int x = chance(50) ? between(40, 200) : -between(100, window.width / 2);
            const int y = chance(50) ? between(40, 150) : -between(10, 60);
            harness.runCommand("xdotool windowmove --sync " + windowId + " " + std::to_string(x) + " " + std::to_string(y) + " >/dev/null 2>&1");
            command += " windowactivate --sync " + windowId;
            window.x = x;
            window.y = y;
        } else if (chance(35)) {
            command += " key --clearmodifiers " + keys[random() % keys.size()];
        } else {
            // Mostly where the tabs and saved links are; now and then anywhere below the menu bar, where menus and
            // popovers open.
            int x = 0, y = 0;
            if (chance(70) && sidebar) {
                x = window.x + between(4, kSidebarWidth);
                y = window.y + between(kMenuBarHeight, window.height - 4);
            } else if (chance(70)) {
                x = window.x + between(4, window.width - 4);
                y = window.y + between(kMenuBarHeight, kStripHeight);
            } else {
                x = window.x + between(4, window.width - 4);
                y = window.y + between(kMenuBarHeight, window.height - 4);
            }
            // Past the screen's edge a click lands nowhere.
            x = std::max(x, 4);
            y = std::max(y, 4);
            if (x - window.x < kWindowButtonsWidth && y - window.y < kWindowButtonsBottom) x = window.x + kWindowButtonsWidth;
            const int button = chance(30) ? 3 : 1;
            command += " mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click " + std::to_string(button);
        }
        harness.runCommand(command + " sleep 0." + std::to_string(between(5, 30)) + " >/dev/null 2>&1");
        // The steps before a fault show how it came about.
        recent.push_back(command);
        if (recent.size() > 6) recent.erase(recent.begin());
        const auto faults = harness.warningLines(browser);
        if (faults.size() == faultsSeen) continue;
        const auto report = "seed " + std::to_string(seed) + ", step " + std::to_string(steps) + " (" + command + "):\n" + faults.substr(faultsSeen) +
                            "after:\n" + testing::PrintToString(recent);
        faultsSeen = faults.size();
        ASSERT_TRUE(goOn) << report;
        ADD_FAILURE() << report;
    }
    harness.screenshot("random-input-end");
    ASSERT_TRUE(harness.isRunning(browser)) << "seed " << seed << ", step " << steps << "\n" << harness.output(browser);
    // The main loop answers a D-Bus call.
    const auto answer = harness.runCommand("timeout 20 gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar "
                                           "--method org.gtk.Actions.List 2>&1");
    EXPECT_NE(answer.find("changeTabPlacement"), std::string::npos) << "seed " << seed << ": " << answer;
    EXPECT_EQ(harness.warningLines(browser), "") << "seed " << seed;
    std::cout << "random input: seed " << seed << ", " << steps << " steps" << std::endl;
    harness.kill(browser);
    ::kill(manager, SIGTERM);
}

}  // namespace
}  // namespace quenmar
