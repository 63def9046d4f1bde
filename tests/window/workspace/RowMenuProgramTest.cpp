// The running browser under the real pointer: a row's or button's tooltip, shown by resting the pointer on
// it, goes when a menu or popover opens from it and stays away while the pointer rests on that menu; a row
// inside an open popover still shows its own; a tab left for another while its menu was open is no longer
// shown hovered once the menu closes; keys move in a menu opened from a list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {

using test::windowGeometry;
using Geometry = test::WindowGeometry;

std::vector<Geometry> popups(const test::ProgramHarness& harness, const Geometry& window) { return test::popupWindows(harness, {window}); }

using test::kTallestTooltip;
std::vector<Geometry> tooltips(const test::ProgramHarness& harness, const Geometry& window) {
    std::vector<Geometry> shown;
    for (const auto& popup : popups(harness, window))
        if (popup.height <= kTallestTooltip) shown.push_back(popup);
    return shown;
}
std::vector<Geometry> tallPopups(const test::ProgramHarness& harness, const Geometry& window) {
    std::vector<Geometry> shown;
    for (const auto& popup : popups(harness, window))
        if (popup.height > kTallestTooltip) shown.push_back(popup);
    return shown;
}

std::string describe(const std::vector<Geometry>& shown) {
    std::string text;
    for (const auto& g : shown)
        text += std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" + std::to_string(g.y) + " ";
    return text;
}

class RowMenuProgram : public ::testing::Test {
protected:
    // Rests the pointer on the point until a tooltip shows there.
    ::testing::AssertionResult restUntilTooltip(int x, int y) {
        harness.runCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 mousemove --sync " +
                           std::to_string(x + 1) + " " + std::to_string(y));
        if (test::waitUntil([&] { return !tooltips(harness, window).empty(); }, test::kWaitSeconds, 0.2)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no tooltip showed at " << x << "," << y;
    }
    // Opens what the click at the pointer opens and waits until it shows above those already open.
    std::optional<Geometry> clickForPopup(const std::string& button) {
        const auto before = tallPopups(harness, window).size();
        harness.runCommand("xdotool click " + button);
        std::optional<Geometry> popup;
        test::waitUntil([&] {
            const auto shown = tallPopups(harness, window);
            for (const auto& candidate : shown)
                if (shown.size() > before && (!popup || candidate.width * candidate.height < popup->width * popup->height)) popup = candidate;
            return popup.has_value();
        }, test::kWaitSeconds, 0.1);
        if (!popup) harness.screenshot("row-menu-tooltips-nothing-opened");
        return popup;
    }
    // No tooltip once the screen stands still.
    ::testing::AssertionResult noTooltipOnceStill(const std::string& shot) {
        harness.screenshot(shot);
        const auto shown = tooltips(harness, window);
        if (shown.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "tooltips on screen: " << describe(shown) << "(see " << shot << ".png)";
    }
    // Escape closes the innermost menu or popover at each press.
    void closePopups() {
        for (int press = 0; press < 3 && !popups(harness, window).empty(); ++press) {
            const auto open = tallPopups(harness, window).size();
            harness.runCommand("xdotool key Escape");
            test::waitUntil([&] { return tallPopups(harness, window).size() < open; });
        }
        EXPECT_TRUE(tallPopups(harness, window).empty());
    }
    void seedSavedLinks() {
        auto link = [&](int n, const std::string& title) {
            return nlohmann::json{{"id", "5A7ED00" + std::to_string(n) + "-0000-4000-8000-000000000000"}, {"title", title},
                                  {"url", server.url("/saved" + std::to_string(n))}};
        };
        std::filesystem::create_directories(harness.dataDirectory() + "/Data");
        std::ofstream(harness.dataDirectory() + "/Data/saved.json") << nlohmann::json::array({link(1, "Recipes"), link(2, "Plans"), link(3, "News")}).dump();
    }
    // Pages in one window, one of them selected.
    void seedPages(const std::vector<std::string>& names, int selected) {
        nlohmann::json tabs = nlohmann::json::array();
        for (const auto& name : names) {
            const std::string title = "Page " + name;
            server.route("/" + name, test::colouredPage(title));
            tabs.push_back({{"url", server.url("/" + name)}, {"title", title}, {"isUnloaded", false}});
        }
        std::filesystem::create_directories(harness.dataDirectory() + "/Data");
        test::writeText(harness.dataDirectory() + "/Data/session.json",
                        nlohmann::json{{"windows", {{{"tabs", tabs}, {"selectedIndex", selected}, {"frame", "{{40, 40}, {1000, 700}}"}}}}, {"version", 2}}.dump());
    }
    // Three pages, or six; the second selected, and three saved links.
    void launch(bool sixPages = false) {
        if (sixPages) seedPages({"one", "two", "three", "four", "five", "six"}, 1);
        else test::seedThreePageSession(harness, server);
        seedSavedLinks();
        launchShowing("Page two");
    }
    void launchShowing(const std::string& title) {
        browser = harness.launch();
        ASSERT_TRUE(harness.waitForWindowTitle(title, 30)) << harness.output(browser);
        window = windowGeometry(harness, title);
        ASSERT_GT(window.width, 600) << harness.output(browser);
        ASSERT_TRUE(test::waitUntil([&] { return test::isPageGreen(test::loadShot(harness.screenshot("row-menu-tooltips-start")), window.x + window.width - 40, window.y + window.height / 2); }));
    }

    // The top strip, from the selected (second) tab, which is tinted with the accent colour.
    struct Strip {
        int y = -1, selectedLeft = -1, selectedRight = -1, tabWidth = 0;
    };
    Strip findStrip() {
        const auto shot = test::loadShot(harness.screenshot("row-menu-strip"));
        const auto tinted = [&](int x, int y) {
            const auto* p = test::pixel(shot, x, y);
            return p && p[2] > p[0] + 30;
        };
        Strip strip;
        for (int y = window.y; y < window.y + 120 && strip.y < 0; ++y)
            for (int x = window.x; x < window.x + window.width && strip.y < 0; ++x)
                if (tinted(x, y)) strip.y = y + 20;  // the capsule's middle, where it is widest
        for (int x = window.x; x < window.x + window.width; ++x)
            if (strip.y > 0 && tinted(x, strip.y)) {
                if (strip.selectedLeft < 0) strip.selectedLeft = x;
                strip.selectedRight = x;
            }
        strip.tabWidth = strip.selectedRight - strip.selectedLeft + 1;
        return strip;
    }
    // A hovered tab or row has a light blue-grey tint; the strip or panel around it is grey. Read above the title.
    bool tabLooksHovered(const std::string& shotName, int x, int middleY) {
        const auto shot = test::loadShot(harness.screenshot(shotName));
        const auto* p = test::pixel(shot, x, middleY - 16);
        return p && p[2] > p[0] + 15;
    }

    test::LoopbackServer server;
    test::ProgramHarness harness;
    pid_t browser = -1;
    Geometry window;
};

TEST_F(RowMenuProgram, TheSidebarRowsMenuOpensWithoutTheRowsTooltip) {
    launch();
    // The third tab row: under the menu bar and the panel's toolbar band, rows 40 high.
    const int rowX = window.x + 8 + 120, rowY = window.y + 104 + 2 * 40;
    ASSERT_TRUE(restUntilTooltip(rowX, rowY));
    const auto menu = clickForPopup("3");
    ASSERT_TRUE(menu) << "the row menu never showed";
    EXPECT_TRUE(noTooltipOnceStill("row-menu-tooltips-sidebar-row-menu"));
    // The pointer rests on the menu's second item, which has no tooltip of its own.
    harness.runCommand("xdotool mousemove --sync " + std::to_string(menu->x + 40) + " " + std::to_string(menu->y + 50) + " sleep 0.1 mousemove_relative 2 0");
    EXPECT_TRUE(noTooltipOnceStill("row-menu-tooltips-sidebar-row-menu-pointed"));
    closePopups();
    // Tooltips come back once the menu has gone.
    ASSERT_TRUE(restUntilTooltip(rowX, rowY - 40));
    EXPECT_EQ(harness.terminate(browser), 0);
}

// The menu of the Saved section's empty area, used with keys: a list box once took the menu for one of its
// rows, and Down twice in it ended in criticals and a crash. Its one item, New Folder, names the folder at once.
TEST_F(RowMenuProgram, KeysMoveInTheMenuOfTheSavedSectionsEmptyAreaAndNewFolderIsNamedAtOnce) {
    launch();
    // Below the three tabs and the three saved links, above the search field.
    harness.runCommand("xdotool mousemove --sync " + std::to_string(window.x + 120) + " " + std::to_string(window.y + 520));
    const auto menu = clickForPopup("3");
    ASSERT_TRUE(menu) << "the empty area's menu never showed";
    harness.screenshot("row-menu-saved-empty-area-menu");
    harness.runCommand("xdotool key Down sleep 0.2 key Down sleep 0.2 key Up sleep 0.2 key Down sleep 0.2");
    ASSERT_TRUE(harness.isRunning(browser)) << harness.output(browser);
    harness.runCommand("xdotool mousemove --sync " + std::to_string(menu->x + menu->width / 2) + " " + std::to_string(menu->y + menu->height / 2) +
                       " sleep 0.2 click 1");
    ASSERT_TRUE(test::waitUntil([&] { return tallPopups(harness, window).empty(); })) << harness.output(browser);
    const auto saved = harness.dataDirectory() + "/Data/saved.json";
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(saved).find("New Folder") != std::string::npos; })) << test::readText(saved);
    harness.runCommand("xdotool type --delay 30 Trips; xdotool key Return");
    EXPECT_TRUE(test::waitUntil([&] { return test::readText(saved).find("Trips") != std::string::npos; })) << test::readText(saved);
    harness.screenshot("row-menu-saved-empty-area-new-folder");
    EXPECT_EQ(harness.terminate(browser), 0);
}

// A new folder's name typed and left by clicking elsewhere: the rename remade the rows while GTK was still
// moving the focus out of the editor, which then walked through freed rows (criticals without end).
TEST_F(RowMenuProgram, ANewFoldersNameIsKeptWhenAClickElsewhereEndsTheEditor) {
    launch();
    harness.runCommand("xdotool mousemove --sync " + std::to_string(window.x + 120) + " " + std::to_string(window.y + 520));
    const auto menu = clickForPopup("3");
    ASSERT_TRUE(menu) << "the empty area's menu never showed";
    harness.runCommand("xdotool mousemove --sync " + std::to_string(menu->x + menu->width / 2) + " " + std::to_string(menu->y + menu->height / 2) +
                       " sleep 0.2 click 1");
    const auto saved = harness.dataDirectory() + "/Data/saved.json";
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(saved).find("New Folder") != std::string::npos; })) << test::readText(saved);
    harness.runCommand("xdotool type --delay 30 Trips");
    harness.runCommand("xdotool mousemove --sync " + std::to_string(window.x + window.width - 40) + " " + std::to_string(window.y + window.height / 2) +
                       " sleep 0.2 click 1");
    EXPECT_TRUE(test::waitUntil([&] { return test::readText(saved).find("Trips") != std::string::npos; })) << test::readText(saved);
    ASSERT_TRUE(harness.isRunning(browser));
    EXPECT_EQ(harness.output(browser).find("CRITICAL"), std::string::npos) << harness.output(browser).substr(0, 2000);
    EXPECT_EQ(harness.terminate(browser), 0);
}

// GTK hands a new popover's pointer crossing to the window at the popover's own coordinates, which near
// the window's corner is the menu bar's first title: it lit up under the row's menu.
TEST_F(RowMenuProgram, TheMenuBarStaysUnlitUnderARowsMenu) {
    launch();
    const auto accentPixelsOnFirstTitle = [&](const std::string& shotName) {
        const auto shot = test::loadShot(harness.screenshot(shotName));
        int count = 0;
        for (int y = window.y; y < window.y + 26; ++y)
            for (int x = window.x; x < window.x + 90; ++x)
                if (const auto* p = test::pixel(shot, x, y); p && p[2] > 200 && p[0] < 80 && p[1] > 100 && p[1] < 160) ++count;
        return count;
    };
    ASSERT_EQ(accentPixelsOnFirstTitle("row-menu-menubar-before"), 0);
    // From outside the window straight onto the first row, as a person reaching for it.
    harness.runCommand("xdotool mousemove --sync " + std::to_string(window.x + window.width + 20) + " " + std::to_string(window.y + 300) +
                       " mousemove --sync " + std::to_string(window.x + 128) + " " + std::to_string(window.y + 104));
    ASSERT_TRUE(clickForPopup("3")) << "the row menu never showed";
    // Once the screen stands still.
    test::waitUntil([&] { return accentPixelsOnFirstTitle("row-menu-menubar-open") == 0; }, 3);
    EXPECT_EQ(accentPixelsOnFirstTitle("row-menu-menubar-open"), 0) << "the first title is lit (see row-menu-menubar-open.png)";
    closePopups();
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST_F(RowMenuProgram, TheTopStripsTabMenuAndSavedPopoverOpenWithoutTooltipsOverThem) {
    harness.writeDefaults({{"browser.tabLayout", "top"}});
    launch();
    const auto strip = findStrip();
    ASSERT_GT(strip.y, 0) << "no selected tab in the strip";
    const int thirdTabX = strip.selectedRight + strip.tabWidth / 2, savedButtonX = strip.selectedLeft - strip.tabWidth - 25, stripY = strip.y;

    ASSERT_TRUE(restUntilTooltip(thirdTabX, stripY));
    auto menu = clickForPopup("3");
    ASSERT_TRUE(menu) << "the tab menu never showed";
    EXPECT_TRUE(noTooltipOnceStill("row-menu-tooltips-top-tab-menu"));
    closePopups();

    ASSERT_TRUE(restUntilTooltip(savedButtonX, stripY));
    const auto saved = clickForPopup("1");
    ASSERT_TRUE(saved) << "the Saved popover never showed";
    EXPECT_TRUE(noTooltipOnceStill("row-menu-tooltips-saved-popover"));
    // A saved link in the popover shows its own address; its menu opens without it.
    const int linkX = saved->x + 100, newsY = saved->y + 145;
    ASSERT_TRUE(restUntilTooltip(linkX, newsY));
    ASSERT_TRUE(clickForPopup("3")) << "the saved link's menu never showed";
    EXPECT_TRUE(noTooltipOnceStill("row-menu-tooltips-saved-link-menu"));
    closePopups();
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST_F(RowMenuProgram, ATabLeftForAnotherWhileItsMenuWasOpenIsNoLongerHoveredOnceTheMenuCloses) {
    harness.writeDefaults({{"browser.tabLayout", "top"}});
    // The pointer already rests on the strip when the window comes up at the screen's corner.
    harness.runCommand("xdotool mousemove --sync 760 50");
    launch(true);
    const auto strip = findStrip();
    ASSERT_GT(strip.y, 0) << "no selected tab in the strip";
    const auto tabX = [&](int index) { return strip.selectedLeft + (index - 1) * strip.tabWidth + strip.tabWidth / 2; };
    const int thirdTabX = tabX(2), fifthTabX = tabX(4);
    const auto moveTo = [&](int x, int y) {
        harness.runCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousemove --sync " +
                           std::to_string(x + 2) + " " + std::to_string(y));
    };
    moveTo(thirdTabX, strip.y);
    ASSERT_TRUE(test::waitUntil([&] { return tabLooksHovered("row-menu-third-tab-hovered", thirdTabX, strip.y); }));
    const auto menu = clickForPopup("3");
    ASSERT_TRUE(menu) << "the tab menu never showed";
    // Down onto the menu, then over to the fifth tab with the menu still open; the click there closes the menu.
    moveTo(menu->x + menu->width - 20, menu->y + 60);
    moveTo(fifthTabX, strip.y);
    harness.runCommand("xdotool click 1");
    ASSERT_TRUE(test::waitUntil([&] { return tallPopups(harness, window).empty(); }));
    EXPECT_FALSE(tabLooksHovered("row-menu-closed-over-fifth-tab", thirdTabX, strip.y)) << "the tab whose menu closed still shows its hover";
    EXPECT_TRUE(tabLooksHovered("row-menu-closed-over-fifth-tab", fifthTabX, strip.y));
    // Back on the third tab it shows its hover again, and loses it on the way out.
    moveTo(thirdTabX, strip.y);
    EXPECT_TRUE(test::waitUntil([&] { return tabLooksHovered("row-menu-back-on-third-tab", thirdTabX, strip.y); }));
    moveTo(fifthTabX, strip.y);
    EXPECT_TRUE(test::waitUntil([&] { return !tabLooksHovered("row-menu-left-third-tab", thirdTabX, strip.y); }));
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST_F(RowMenuProgram, ASidebarRowLeftForAnotherWhileItsMenuWasOpenIsNoLongerHoveredOnceTheMenuCloses) {
    launch(true);
    // Rows 40 high under the menu bar and the panel's toolbar band; read right of the titles, left of the buttons.
    const auto rowY = [&](int index) { return window.y + 104 + 40 * index; };
    const int rowX = window.x + 8 + 120, readX = window.x + 8 + 200;
    const auto moveTo = [&](int x, int y) {
        harness.runCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousemove --sync " +
                           std::to_string(x) + " " + std::to_string(y + 2));
    };
    moveTo(rowX, rowY(2));
    ASSERT_TRUE(test::waitUntil([&] { return tabLooksHovered("row-menu-third-row-hovered", readX, rowY(2)); }));
    const auto menu = clickForPopup("3");
    ASSERT_TRUE(menu) << "the row menu never showed";
    // Onto the menu, then to the fifth row left of it with the menu still open; the click there closes the menu.
    moveTo(menu->x + menu->width - 20, menu->y + 60);
    moveTo(window.x + 8 + 40, rowY(4));
    harness.runCommand("xdotool click 1");
    ASSERT_TRUE(test::waitUntil([&] { return tallPopups(harness, window).empty(); }));
    EXPECT_FALSE(tabLooksHovered("row-menu-closed-over-fifth-row", readX, rowY(2))) << "the row whose menu closed still shows its hover";
    EXPECT_TRUE(tabLooksHovered("row-menu-closed-over-fifth-row", readX, rowY(4)));
    moveTo(rowX, rowY(2));
    EXPECT_TRUE(test::waitUntil([&] { return tabLooksHovered("row-menu-back-on-third-row", readX, rowY(2)); }));
    EXPECT_EQ(harness.terminate(browser), 0);
}

// Pin Tab from a row's menu moves the rows under a pointer resting where the menu's item was, below the last
// row: once they stand in their new places no row shows its hover (the selected last row once kept the hover
// it was given while the list still laid the rows out, with its close button).
TEST_F(RowMenuProgram, AfterPinTabFromARowsMenuNoRowKeepsAHoverThePointerLeft) {
    seedPages({"one", "two", "three", "four"}, 3);
    launchShowing("Page four");
    const auto rowY = [&](int index) { return window.y + 104 + 40 * index; };
    const int rowX = window.x + 8 + 120;
    // A close button is a dark cross at the row's right end (dark blue on the selected row).
    const auto closeButtonShown = [&](const std::string& shotName, int row) {
        const auto shot = test::loadShot(harness.screenshot(shotName));
        for (int y = rowY(row) - 6; y <= rowY(row) + 6; ++y)
            for (int x = window.x + 240; x <= window.x + 270; ++x)
                if (const auto* p = test::pixel(shot, x, y); p && p[0] < 100 && p[1] < 120) return true;
        return false;
    };
    harness.runCommand("xdotool mousemove --sync " + std::to_string(rowX) + " " + std::to_string(rowY(2)));
    const auto menu = clickForPopup("3");
    ASSERT_TRUE(menu) << "the row menu never showed";
    // Down the menu to its third item, Pin Tab, below the last row, and a click on it.
    const int pointerY = menu->y + 94;
    ASSERT_GT(pointerY, rowY(3) + 25);
    harness.runCommand("xdotool mousemove --sync " + std::to_string(menu->x + 30) + " " + std::to_string(menu->y + 10) + " sleep 0.1 mousemove --sync " +
                       std::to_string(menu->x + 30) + " " + std::to_string(pointerY) + " sleep 0.2 click 1");
    ASSERT_TRUE(test::waitUntil([&] { return tallPopups(harness, window).empty(); }));
    // The pinned tab heads the list; the rows keep their places.
    EXPECT_TRUE(test::waitUntil([&] { return !closeButtonShown("row-menu-after-pin-pinned", 0); }));
    for (int row = 1; row < 4; ++row)
        EXPECT_TRUE(test::waitUntil([&] { return !closeButtonShown("row-menu-after-pin-row-" + std::to_string(row), row); }))
            << "row " << row << " still shows its close button after Pin Tab";
    // The pointer back on the last row shows its close button.
    harness.runCommand("xdotool mousemove --sync " + std::to_string(rowX) + " " + std::to_string(rowY(3)) + " sleep 0.1 mousemove_relative 2 0");
    EXPECT_TRUE(test::waitUntil([&] { return closeButtonShown("row-menu-after-pin-back-on-last-row", 3); }));
    EXPECT_EQ(harness.terminate(browser), 0);
}

// A row closed with its close button: the row below moves up under the still pointer and shows the hover
// there; once the pointer leaves the list at a bound, without passing over the row, it shows it no longer.
TEST_F(RowMenuProgram, TheRowThatMovesUnderThePointerAfterACloseDropsItsHoverWhenThePointerLeaves) {
    seedPages({"one", "two", "three"}, 2);
    launchShowing("Page three");
    const auto rowY = [&](int index) { return window.y + 104 + 40 * index; };
    const int closeX = window.x + 255;
    // The cross of a close button under the pointer is grey on a lighter ground: any grey or dark pixel where
    // a close button goes (the rows' grounds are lighter, the selected row's blue is too blue).
    const auto closeButtonShown = [&](const std::string& shotName, int row) {
        const auto shot = test::loadShot(harness.screenshot(shotName));
        for (int y = rowY(row) - 6; y <= rowY(row) + 6; ++y)
            for (int x = window.x + 240; x <= window.x + 270; ++x)
                if (const auto* p = test::pixel(shot, x, y); p && p[0] < 135 && p[1] < 135 && p[2] < 135) return true;
        return false;
    };
    harness.runCommand("xdotool mousemove --sync " + std::to_string(window.x + 128) + " " + std::to_string(rowY(1)) +
                       " sleep 0.3 mousemove --sync " + std::to_string(closeX) + " " + std::to_string(rowY(1)));
    ASSERT_TRUE(test::waitUntil([&] { return closeButtonShown("row-close-hovered", 1); }));
    // The selected row is drawn blue; closing the row above it moves it up.
    const auto selectedRowAt = [&](const std::string& shotName, int row) {
        const auto shot = test::loadShot(harness.screenshot(shotName));
        // Below the row's texts and left of where the close button's tooltip shows.
        const auto* p = test::pixel(shot, window.x + 190, rowY(row) + 14);
        return p && p[2] > 200 && p[0] < 180;
    };
    ASSERT_TRUE(selectedRowAt("row-close-before", 2));
    harness.runCommand("xdotool click 1");
    ASSERT_TRUE(test::waitUntil([&] { return selectedRowAt("row-close-after", 1); })) << "the row was not closed";
    ASSERT_TRUE(test::waitUntil([&] { return closeButtonShown("row-close-moved-up", 1); }))
        << "the row that moved up under the pointer shows no hover";
    harness.runCommand("xdotool mousemove --sync " + std::to_string(window.x + 500) + " " + std::to_string(rowY(1)));
    EXPECT_TRUE(test::waitUntil([&] { return !closeButtonShown("row-close-pointer-left", 1); }))
        << "the row kept its hover after the pointer left the list";
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
