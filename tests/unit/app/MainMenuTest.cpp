/*
 * Checks the menu model as plain data, without showing a menu. One test compares the items offered
 * in browser mode and in app mode, the other the search engine list with its check mark and the
 * title of the custom entry.
 */
#include "app/MainMenu.h"

#include <gtest/gtest.h>

#include <set>

namespace quenmar {
namespace {

// Entries without an identifier are skipped, and the set forgets which menu an item was in, so
// moving an item between menus does not fail these tests.
std::set<std::string> identifiers(bool isApp) {
    std::set<std::string> found;
    for (const auto& menu : mainMenu(isApp)) {
        for (const auto& entry : menu.entries) {
            if (!entry.identifier.empty()) found.insert(entry.identifier);
        }
    }
    return found;
}

TEST(MainMenu, ModeDecidesWhichItemsAreThere) {
    const auto browser = identifiers(false);
    const auto app = identifiers(true);
    for (const char* browserOnly : {"checkForUpdates", "makeApp", "showHistory", "historySeparator", "reopenLastClosedTab", "tabPlacement",
                                    "toggleWebInspector"}) {
        EXPECT_TRUE(browser.count(browserOnly)) << browserOnly;
        EXPECT_FALSE(app.count(browserOnly)) << browserOnly;
    }
    EXPECT_FALSE(browser.count("editApp"));
    EXPECT_TRUE(app.count("editApp"));
    for (const char* both : {"searchEngine", "windowSize", "newWorkspace", "closeCurrentTab", "showSettings"}) {
        EXPECT_TRUE(browser.count(both)) << both;
        EXPECT_TRUE(app.count(both)) << both;
    }
}

TEST(MainMenu, SearchEngineItems) {
    // With nothing stored, the first item is the checked one.
    auto items = searchEngineMenuItems("", "");
    ASSERT_EQ(items.size(), 12u);
    EXPECT_TRUE(items[0].checked);
    EXPECT_EQ(items[0].title, "Google");
    EXPECT_EQ(items[6].title, "Brave Search");
    EXPECT_EQ(items[11].title, "Custom");
    items = searchEngineMenuItems("custom", "https://www.search.example/?q=%s");
    EXPECT_EQ(items[11].title, "Custom (search.example)");
    EXPECT_TRUE(items[11].checked);
    EXPECT_FALSE(items[0].checked);
    EXPECT_TRUE(searchEngineMenuItems("Google", "")[0].checked) << "an unknown stored value counts as Google";
}

}  // namespace
}  // namespace quenmar
