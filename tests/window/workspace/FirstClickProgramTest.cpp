// The running browser under a window manager, the real pointer and keys: the first click on a button
// reaches it, even when the pointer came onto the button in one move (as a quick hand does, and as it
// does straight from a menu's item) and that move is what shows the button; the keys of a menu stay in
// the menu.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {

using Geometry = test::WindowGeometry;

class FirstClickProgram : public ::testing::Test {
protected:
    void SetUp() override {
        manager = harness.startWindowManager();
        ASSERT_FALSE(HasFailure());
    }
    void TearDown() override {
        if (browser > 0 && harness.isRunning(browser)) {
            EXPECT_EQ(harness.terminate(browser), 0);
        }
        if (manager > 0) ::kill(manager, SIGTERM);
    }

    void launch() {
        test::seedThreePageSession(harness, server);
        if (pageTwo) server.route("/two", *pageTwo);
        auto link = [&](int n, const std::string& title) {
            return nlohmann::json{{"id", "5A7ED00" + std::to_string(n) + "-0000-4000-8000-000000000000"}, {"title", title},
                                  {"url", server.url("/saved" + std::to_string(n))}};
        };
        std::filesystem::create_directories(harness.dataDirectory() + "/Data");
        std::ofstream(savedPath()) << nlohmann::json::array({link(1, "Recipes"), link(2, "Plans"), link(3, "News")}).dump();
        browser = harness.launch();
        ASSERT_TRUE(harness.waitForWindowTitle("Page two", 30)) << harness.output(browser);
        window = test::windowGeometry(harness, "Page two");
        ASSERT_GT(window.width, 600) << harness.output(browser);
        ASSERT_TRUE(test::waitUntil([&] {
            return test::isPageGreen(test::loadShot(harness.screenshot("first-click-start")), window.x + window.width - 40, window.y + window.height / 2);
        }));
    }
    std::string savedPath() const { return harness.dataDirectory() + "/Data/saved.json"; }
    std::vector<std::string> savedTitles() const {
        const auto saved = nlohmann::json::parse(test::readText(savedPath()), nullptr, false);
        std::vector<std::string> titles;
        if (saved.is_array())
            for (const auto& entry : saved) titles.push_back(entry.value("title", ""));
        return titles;
    }
    bool hasSaved(const std::string& title) const {
        const auto titles = savedTitles();
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    }

    // Points of the window in screen coordinates.
    std::string at(int x, int y) const { return std::to_string(window.x + x) + " " + std::to_string(window.y + y); }
    std::vector<Geometry> menus() const {
        std::vector<Geometry> shown;
        for (const auto& popup : test::popupWindows(harness, {window}))
            if (popup.height > test::kTallestTooltip) shown.push_back(popup);
        return shown;
    }
    // Opens the menu of what lies under the pointer; the smallest new popup is the menu.
    std::optional<Geometry> secondaryClick() {
        const auto before = menus().size();
        harness.runCommand("xdotool click 3");
        std::optional<Geometry> menu;
        test::waitUntil([&] {
            const auto shown = menus();
            for (const auto& candidate : shown)
                if (shown.size() > before && (!menu || candidate.width * candidate.height < menu->width * menu->height)) menu = candidate;
            return menu.has_value();
        }, test::kWaitSeconds, 0.1);
        // A menu can still be placed again once it is laid out, on a busy machine well after it shows: it
        // is answered once two looks in a row find it in the same place.
        test::waitUntil([&] {
            if (!menu) return true;
            std::optional<Geometry> now;
            for (const auto& candidate : menus())
                if (!now || candidate.width * candidate.height < now->width * now->height) now = candidate;
            const bool still = now && now->x == menu->x && now->y == menu->y && now->width == menu->width && now->height == menu->height;
            menu = now;
            return still;
        }, test::kWaitSeconds, 0.1);
        return menu;
    }

    // The selected tab's page in place of the plain green one.
    std::optional<test::HttpResponse> pageTwo;
    test::LoopbackServer server;
    test::ProgramHarness harness;
    pid_t manager = -1;
    pid_t browser = -1;
    Geometry window;
};

// The sidebar's New Folder shows while the pointer is over the Saved heading. A pointer that lands on the
// button in one move, here straight from the Delete of a saved link's menu, shows it with that move, and
// the click that follows is the button's.
TEST_F(FirstClickProgram, TheSidebarsNewFolderTakesTheFirstClickAfterADeleteFromALinksMenu) {
    launch();
    // Under the three tabs (40 high from 104), the Saved heading and its rows, 33 high; the button at the
    // heading's right end.
    const int headingY = 221, newsY = 320;
    harness.runCommand("xdotool mousemove --sync " + at(80, newsY) + " sleep 0.2");
    const auto menu = secondaryClick();
    ASSERT_TRUE(menu) << "the saved link's menu never showed";
    // Delete, the menu's last item.
    harness.runCommand("xdotool mousemove --sync " + std::to_string(menu->x + 40) + " " + std::to_string(menu->y + menu->height - 22) +
                       " sleep 0.2 click 1");
    ASSERT_TRUE(test::waitUntil([&] { return !hasSaved("News") && menus().empty(); })) << test::readText(savedPath());
    harness.screenshot("first-click-sidebar-after-delete");
    harness.runCommand("xdotool mousemove --sync " + at(251, headingY) + " sleep 0.3 click 1");
    EXPECT_TRUE(test::waitUntil([&] { return hasSaved("New Folder"); })) << "the first click on New Folder was lost: " << test::readText(savedPath());
    harness.screenshot("first-click-sidebar-new-folder");
}

// In the top strip the saved links show in a popover, and a saved link's menu opens inside it. Once an item
// of that menu was chosen by click, the popover's New Folder took the first click itself and no folder came.
// Each case: the popover stays open after the item, and the first click on New Folder makes a folder.
TEST_F(FirstClickProgram, ThePopoversNewFolderTakesTheFirstClickAfterAnItemOfALinksMenu) {
    struct Case {
        const char* item;
        int itemFromMenuTop;  // the item's middle; the menu: Open in New Tab, Copy URL | Rename, New Folder | Delete
        bool keepsNews;
    };
    for (const auto& each : {Case{"Delete", -22, false}, Case{"Rename", 95, true}}) {
        SCOPED_TRACE(each.item);
        harness.writeDefaults({{"browser.tabLayout", "top"}});
        launch();
        if (HasFatalFailure()) return;
        // The Saved button, left of the tabs.
        harness.runCommand("xdotool mousemove --sync " + at(205, 50) + " sleep 0.2 click 1");
        std::optional<Geometry> saved;
        ASSERT_TRUE(test::waitUntil([&] {
            const auto shown = menus();
            if (shown.size() == 1) saved = shown.front();
            return saved.has_value();
        })) << "the Saved popover never showed";
        // News, the third row.
        harness.runCommand("xdotool mousemove --sync " + std::to_string(saved->x + 100) + " " + std::to_string(saved->y + 145) + " sleep 0.2");
        const auto menu = secondaryClick();
        ASSERT_TRUE(menu) << "the saved link's menu never showed";
        const int itemY = each.itemFromMenuTop < 0 ? menu->y + menu->height + each.itemFromMenuTop : menu->y + each.itemFromMenuTop;
        harness.runCommand("xdotool mousemove --sync " + std::to_string(menu->x + 40) + " " + std::to_string(itemY) + " sleep 0.2 click 1");
        ASSERT_TRUE(test::waitUntil([&] { return hasSaved("News") == each.keepsNews && menus().size() == 1; }))
            << "the menu stayed or the popover went: " << test::readText(savedPath());
        harness.screenshot(std::string("first-click-popover-after-") + each.item);
        harness.runCommand("xdotool mousemove --sync " + std::to_string(saved->x + 289) + " " + std::to_string(saved->y + 44) + " sleep 0.3 click 1");
        EXPECT_TRUE(test::waitUntil([&] { return hasSaved("New Folder"); })) << "the first click on New Folder was lost: " << test::readText(savedPath());
        harness.screenshot(std::string("first-click-popover-new-folder-after-") + each.item);
        EXPECT_EQ(menus().size(), 1u) << "the Saved popover closed";
        EXPECT_EQ(harness.terminate(browser), 0);
        browser = -1;
    }
}

// A download that keeps running: the whole size announced, the first bytes sent, the rest never.
test::HttpResponse runningDownload() {
    test::HttpResponse response{200, "application/octet-stream", std::string(4'000'000, 'r'),
                                {{"Content-Disposition", "attachment; filename=\"running.bin\""}}};
    response.holdAfterBytes = 300'000;
    response.trickles = true;
    return response;
}

// The whole page is a link to that download.
test::HttpResponse downloadLinkPage() {
    return {200, "text/html; charset=utf-8",
            "<html><head><title>Page two</title></head><body style='margin:0'>"
            "<a href='/running.bin' style='display:block;height:100vh;background:#00ff00'>running</a></body></html>"};
}

// The Downloads popover hides by itself, and a row's menu opens inside it. Once that menu had gone, by
// Escape or by an item that leaves the popover open, the popover took the next clicks on the row's cancel
// button itself and the download ran on. Each case: one click on the button cancels the running download,
// and its partial file goes.
TEST_F(FirstClickProgram, ARunningDownloadsCancelButtonTakesTheFirstClickAfterTheRowsMenu) {
    struct Case {
        const char* closing;
        int itemFromMenuBottom;  // 0: Escape; the menu: Cancel Download | Open, Show in Folder, Copy URL Address, Remove from List
        int menuFromX;           // where the row is right-clicked: its name, or its cancel button
    };
    pageTwo = downloadLinkPage();
    server.route("/running.bin", runningDownload());
    const std::string folder = harness.home() + "/Downloads";
    auto downloaded = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
        return names;
    };
    const int nameX = 150, buttonX = 356;
    // Right-clicked on the button, the click after Escape comes with no move at all.
    for (const auto& each : {Case{"Escape", 0, buttonX}, Case{"Copy URL Address", 54, nameX}}) {
        SCOPED_TRACE(each.menuFromX);
        SCOPED_TRACE(each.closing);
        launch();
        if (HasFatalFailure()) return;
        harness.runCommand("xdotool mousemove --sync " + at(window.width - 200, window.height / 2) + " sleep 0.2 click 1");
        ASSERT_TRUE(test::waitUntil([&] { return !downloaded().empty(); })) << harness.output(browser);
        // The sidebar's Downloads button, shown once there is a download, at the toolbar's right.
        harness.runCommand("xdotool mousemove --sync " + at(211, 48) + " sleep 0.2 click 1");
        std::optional<Geometry> list;
        ASSERT_TRUE(test::waitUntil([&] {
            const auto shown = menus();
            if (shown.size() == 1) list = shown.front();
            return list.has_value();
        })) << "the Downloads popover never showed";
        auto inList = [&](int x, int y) { return std::to_string(list->x + x) + " " + std::to_string(list->y + y); };
        // The one row, under the heading; its cancel button at the right end.
        const int rowY = 119;
        harness.runCommand("xdotool mousemove --sync " + inList(each.menuFromX, rowY) + " sleep 0.2");
        const auto menu = secondaryClick();
        ASSERT_TRUE(menu) << "the row's menu never showed";
        if (each.itemFromMenuBottom == 0) harness.runCommand("xdotool key Escape");
        else
            harness.runCommand("xdotool mousemove --sync " + std::to_string(menu->x + 40) + " " +
                               std::to_string(menu->y + menu->height - each.itemFromMenuBottom) + " sleep 0.2 click 1");
        ASSERT_TRUE(test::waitUntil([&] { return menus().size() == 1; })) << "the menu stayed or the popover went";
        harness.screenshot(std::string("first-click-downloads-after-") + each.closing);
        harness.runCommand("xdotool mousemove --sync " + inList(buttonX, rowY) + " sleep 0.3 click 1");
        EXPECT_TRUE(test::waitUntil([&] { return downloaded().empty(); }))
            << "the first click on the cancel button was lost: " << ::testing::PrintToString(downloaded());
        harness.screenshot(std::string("first-click-downloads-cancelled-after-") + each.closing);
        EXPECT_EQ(menus().size(), 1u) << "the Downloads popover closed";
        EXPECT_EQ(harness.warningLines(browser), "");
        EXPECT_EQ(harness.terminate(browser), 0);
        browser = -1;
    }
}

// The selected page counts the presses that reach it in its title: left presses and menus asked for.
test::HttpResponse pressCountingPage() {
    return {200, "text/html; charset=utf-8",
            "<html><head><title>Page two</title></head><body style='margin:0;background:#00ff00;height:100vh'><script>"
            "let downs = 0, menus = 0;"
            "const show = () => { document.title = 'Page two down ' + downs + ' menu ' + menus; };"
            "addEventListener('mousedown', e => { if (e.button === 0) downs++; show(); }, true);"
            "addEventListener('contextmenu', () => { menus++; show(); }, true);"
            "</script></body></html>"};
}

// A page's menu closed while the pointer stayed where it was (on the menu's hidden popup) left GTK aiming
// every later press at that hidden menu: the next right-click showed no menu and no click reached the page
// until the pointer moved. Each round here, closed with Escape or by choosing an item, ends with a menu
// shown again at the same place and a left click the page sees.
TEST_F(FirstClickProgram, APagesMenuComesBackAtTheSamePlaceAndTheNextClickReachesThePage) {
    pageTwo = pressCountingPage();
    launch();
    harness.runCommand("xdotool mousemove --sync " + at(window.width - 200, window.height / 2) + " sleep 0.2");
    int downs = 0, asked = 0;
    auto counted = [&] { return "Page two down " + std::to_string(downs) + " menu " + std::to_string(asked); };
    for (int round = 1; round <= 3; ++round) {
        const auto menu = secondaryClick();
        ASSERT_TRUE(menu) << "round " << round << ": the page's menu never showed";
        ++asked;
        ASSERT_TRUE(harness.waitForWindowTitle(counted())) << "round " << round << ": " << ::testing::PrintToString(harness.windowTitles());
        harness.runCommand("xdotool key Escape");
        ASSERT_TRUE(test::waitUntil([&] { return menus().empty(); })) << "round " << round;
        harness.runCommand("xdotool click 1");
        ++downs;
        ASSERT_TRUE(harness.waitForWindowTitle(counted())) << "round " << round << ": the left click after Escape was lost: "
                                                           << ::testing::PrintToString(harness.windowTitles());
    }
    harness.screenshot("first-click-page-menu-escape-rounds");
    // Reload, chosen with the pointer; the pointer stays where the item was.
    const auto menu = secondaryClick();
    ASSERT_TRUE(menu) << "the page's menu never showed after the Escape rounds";
    harness.runCommand("xdotool mousemove --sync " + std::to_string(menu->x + 40) + " " + std::to_string(menu->y + menu->height - 22) +
                       " sleep 0.2 click 1");
    ASSERT_TRUE(test::waitUntil([&] { return menus().empty(); }));
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& title : harness.windowTitles())
            if (title.find("Page two") != std::string::npos && title.find(" down ") == std::string::npos) return true;
        return false;
    })) << "the chosen item did not reload the page: " << ::testing::PrintToString(harness.windowTitles());
    downs = 0, asked = 0;
    harness.runCommand("xdotool click 1");
    ++downs;
    ASSERT_TRUE(harness.waitForWindowTitle(counted())) << "the left click after choosing an item was lost: "
                                                       << ::testing::PrintToString(harness.windowTitles());
    ASSERT_TRUE(secondaryClick()) << "the page's menu never showed again after choosing an item";
    ++asked;
    EXPECT_TRUE(harness.waitForWindowTitle(counted())) << ::testing::PrintToString(harness.windowTitles());
    harness.runCommand("xdotool key Escape");
    EXPECT_TRUE(test::waitUntil([&] { return menus().empty(); }));
    EXPECT_EQ(harness.warningLines(browser), "");
}

// The Saved section's empty area has a one-item menu: Down moved the focus out of it, to the rows behind
// or the menu's own frame, and Return ran nothing.
TEST_F(FirstClickProgram, DownAndReturnInTheOneItemMenuOfTheSavedSectionsEmptyAreaMakeANewFolder) {
    launch();
    // Below the three tabs and the three saved links, above the search field.
    harness.runCommand("xdotool mousemove --sync " + at(120, 520) + " sleep 0.2");
    ASSERT_TRUE(secondaryClick()) << "the empty area's menu never showed";
    harness.runCommand("xdotool key Down sleep 0.2 key Down sleep 0.2 key Up sleep 0.2 key Return");
    EXPECT_TRUE(test::waitUntil([&] { return hasSaved("New Folder"); })) << test::readText(savedPath());
    EXPECT_TRUE(test::waitUntil([&] { return menus().empty(); }));
    harness.screenshot("first-click-empty-area-menu-keys");
}

// A page's own menu is asked for at the press and could come while GTK still had the release to handle: the
// release went to the menu, which never had the press, and GTK logged broken accounting of active state for
// its widgets. The page's menu now shows once the button is up; Escape closes it, and nothing is logged.
TEST_F(FirstClickProgram, AQuickRightClickOnThePageOpensItsMenuAndLogsNoWarning) {
    launch();
    harness.runCommand("xdotool mousemove --sync " + at(window.width - 200, window.height / 2) + " sleep 0.2");
    ASSERT_TRUE(secondaryClick()) << "the page's menu never showed";
    harness.runCommand("xdotool key Escape");
    EXPECT_TRUE(test::waitUntil([&] { return menus().empty(); }));
    EXPECT_EQ(harness.warningLines(browser), "");
}

}  // namespace
}  // namespace quenmar
