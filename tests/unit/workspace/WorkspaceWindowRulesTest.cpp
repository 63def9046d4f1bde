/*
 * Checks the rules that decide how a workspace window opens, how large it becomes and what its
 * menus offer. The functions are called with plain values and their results compared, so no real
 * window is involved. Window requests, extension frames and typed sizes take input from outside,
 * so their cases include absent, non-finite and out-of-range numbers. The menu tests compare
 * entire lists in order, because the tags and positions of entries matter as much as their titles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workspace/WorkspaceWindowRules.h"

namespace quenmar {
namespace {

// Serves as the "not given" mark in the extension frame requests below, and as an unusable side in
// the page size checks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The first value of the decision says whether a tab opens, the second holds the popup's size, if
// there is one. Each side is clamped on its own, to 300...1600 wide and 150...1200 high, so 200 x
// 100 becomes 300 x 150 and the proportions are not kept. An infinite side voids the size but
// still leads to a popup.
TEST(WorkspaceWindowRulesTest, PageWindowRequestsOpenTabsOrClampedPopups) {
    struct Case {
        bool isApp;
        std::optional<double> width, height;
        WindowRequestDecision expected;
    } cases[] = {
        {false, std::nullopt, std::nullopt, {true, std::nullopt}},
        {false, 400.0, std::nullopt, {false, std::nullopt}},  // one side only: a popup that keeps its size
        {false, std::nullopt, 300.0, {false, std::nullopt}},
        {false, 400.0, 300.0, {false, PageSize{400, 300}}},
        {false, 200.0, 100.0, {false, PageSize{300, 150}}},
        {false, 5000.0, 5000.0, {false, PageSize{1600, 1200}}},
        {false, kInfinity, 300.0, {false, std::nullopt}},
        {true, std::nullopt, std::nullopt, {false, std::nullopt}},  // an app window never opens tabs
        {true, 640.0, 480.0, {false, PageSize{640, 480}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decideWindowRequest(c.isApp, c.width, c.height), c.expected)
            << c.isApp << " " << c.width.value_or(-1) << "x" << c.height.value_or(-1);
    }
}

// Position and size follow different rules. Each coordinate is replaced on its own, but the size
// changes only when both sides are given: {30, NaN, 500, NaN} moves x to 30 and keeps 800 x 600,
// ignoring the 500. A complete size is clamped, so 100 x 9000 becomes 300 x 1200.
TEST(WorkspaceWindowRulesTest, ExtensionWindowFrameUsesOnlyWhatWasGiven) {
    const Rect current{10, 20, 800, 600};
    EXPECT_EQ(requestedWindowFrame(current, {kNaN, 50, 500, 400}), (Rect{10, 50, 500, 400}));
    EXPECT_EQ(requestedWindowFrame(current, {30, kNaN, 500, kNaN}), (Rect{30, 20, 800, 600}));
    EXPECT_EQ(requestedWindowFrame(current, {kNaN, kNaN, 100, 9000}), (Rect{10, 20, 300, 1200}));
}

TEST(WorkspaceWindowRulesTest, PresetsAndTheirMenu) {
    // Tags 2 and 3 are separate menu entries that share one size, so a size cannot be mapped back
    // to a single tag.
    EXPECT_EQ(windowSizePreset(2), windowSizePreset(3));
    EXPECT_EQ(windowSizePreset(2), (PageSize{402, 874}));
    EXPECT_EQ(windowSizePreset(1), (PageSize{440, 956}));
    EXPECT_EQ(windowSizePreset(4), (PageSize{1376, 1032}));
    EXPECT_EQ(windowSizePreset(5), (PageSize{1180, 820}));
    // Tag 0 must have no preset because separators carry it in the menu; 6 is the first tag past
    // the last preset.
    EXPECT_FALSE(windowSizePreset(0));
    EXPECT_FALSE(windowSizePreset(6));

    std::vector<std::string> titles;
    std::vector<int> tags;
    for (const auto& entry : windowSizeMenuEntries()) {
        titles.push_back(entry.isSeparator ? "-" : entry.title);
        tags.push_back(entry.tag);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Custom Screen Width Size...", "Custom Screen Height Size...", "-", "iPhone 18 Pro Max",
                                                "iPhone 18 Pro", "iPhone 18", "-", "iPad Pro", "iPad"}));
    // Negative tags ask for a custom size, 0 marks separators and 1 to 5 are the tags
    // windowSizePreset accepts. Reordering the menu must keep each title with its tag.
    EXPECT_EQ(tags, (std::vector<int>{-1, -2, 0, 1, 2, 3, 0, 4, 5}));
}

// The text must be a number from its first to its last character once dollar signs are dropped,
// wherever they stand: "8$00" reads as 800. Spaces and units are not trimmed but make the text
// invalid, and a fraction such as 512.5 is accepted.
TEST(WorkspaceWindowRulesTest, CustomSizeTextReadsOnlyAWholeNumber) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1024", 1024.0}, {"$800", 800.0}, {"8$00", 800.0}, {"512.5", 512.5}, {"", std::nullopt}, {"$", std::nullopt},
        {" 800", std::nullopt}, {"800px", std::nullopt}, {"800 ", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCustomSize(c.text), c.expected) << '"' << c.text << '"';

    // The tag picks which side the typed value replaces, and the other side comes from the current
    // size: 1024 as a width turns 700 x 500 into 1024 x 500. An unknown tag gives no size.
    EXPECT_EQ(customPageSize(kCustomWidthTag, 1024, {700, 500}), (PageSize{1024, 500}));
    EXPECT_EQ(customPageSize(kCustomHeightTag, 640, {700, 500}), (PageSize{700, 640}));
    EXPECT_FALSE(customPageSize(-3, 640, {700, 500}));
    EXPECT_EQ(customSizePrompt(kCustomWidthTag)->title, "Set Width");
    EXPECT_EQ(customSizePrompt(kCustomHeightTag)->detail, "Custom Height size");
    EXPECT_FALSE(customSizePrompt(-3));

    // Both sides must be finite and above zero. One bad side is enough to reject the size.
    EXPECT_TRUE(isUsablePageSize({1, 1}));
    for (PageSize bad : {PageSize{0, 100}, PageSize{100, -1}, PageSize{kNaN, 100}, PageSize{100, kInfinity}})
        EXPECT_FALSE(isUsablePageSize(bad));
}

// Turns separators into "-" so that one comparison covers titles, order and grouping.
std::vector<std::string> titlesOf(const std::vector<WorkspaceMenuEntry>& entries) {
    std::vector<std::string> titles;
    for (const auto& entry : entries) titles.push_back(entry.kind == WorkspaceMenuEntry::Kind::separator ? "-" : entry.title);
    return titles;
}

TEST(WorkspaceWindowRulesTest, WorkspaceMenuOfBrowserAndAppWindows) {
    // A browser window with its tabs hidden, a transparent border, always on top and no page to
    // reload, as the states checked below show.
    WorkspaceMenuInput browser{false, true, true, false, true};
    auto entries = workspaceMenuEntries(browser);
    EXPECT_EQ(titlesOf(entries), (std::vector<std::string>{"Show Tabs", "Tab Placement", "Transparent Border", "-", "Reload", "-", "Make an App",
                                                           "Window Size", "Always on Top", "Settings…"}));
    // Indexes count the separators too: 2 is the border entry, 4 is Reload and 8 is Always on Top.
    EXPECT_EQ(entries[2].state, true);
    EXPECT_FALSE(entries[4].isEnabled);  // no page to reload
    EXPECT_EQ(entries[4].commandID, "reloadURL");
    EXPECT_EQ(entries[8].state, true);
    EXPECT_EQ(entries[8].commandID, "alwaysOnTopAction");
    // The tab toggle keeps its title and checks whether the tabs show.
    EXPECT_EQ(entries[0].state, false);
    browser.areTabsVisible = true;
    entries = workspaceMenuEntries(browser);
    EXPECT_EQ(entries[0].title, "Show Tabs");
    EXPECT_EQ(entries[0].state, true);

    // Without tab placement its entry is left out rather than disabled, so the later ones move up
    // by one and Reload is now at 3.
    browser.hasTabPlacement = false;
    browser.canReload = true;
    entries = workspaceMenuEntries(browser);
    EXPECT_EQ(entries[1].title, "Transparent Border");
    EXPECT_TRUE(entries[3].isEnabled);

    // An app window gets no tab entries and no "Make an App", and ends with "Edit App…" where a
    // browser window has "Settings…". That last entry has the action editApp but the command ID
    // showSettings, so the two must not be assumed to match.
    auto app = workspaceMenuEntries({true, true, false, true, false});
    EXPECT_EQ(titlesOf(app), (std::vector<std::string>{"Transparent Border", "-", "Reload", "-", "Window Size", "Always on Top", "Edit App…"}));
    EXPECT_EQ(app.back().action, "editApp");
    EXPECT_EQ(app.back().commandID, "showSettings");
    EXPECT_EQ(app[0].state, false);
}

// The second argument chooses between top tabs and sidebar. "Hide" needs both the first and the
// third to be true; with the first false the title stays "Show Sidebar" even though the third is
// true.
TEST(WorkspaceWindowRulesTest, TabsToggleTitles) {
    EXPECT_EQ(tabsToggleTitle(false, false, true), "Show Sidebar");
    EXPECT_EQ(tabsToggleTitle(true, true, true), "Hide Top Tabs");
    EXPECT_EQ(tabsToggleTitle(true, true, false), "Show Top Tabs");
    EXPECT_EQ(tabsToggleTitle(true, false, true), "Hide Sidebar");
    EXPECT_EQ(tabsToggleTitle(true, false, false), "Show Sidebar");
}

// A pointer outside the page, or none, falls back to the page's centre: 100 + 400 / 2 = 300 and 50
// + 300 / 2 = 200. The pointer at x 20 lies left of the page, which begins at 100, so its valid y
// is dropped as well.
TEST(WorkspaceWindowRulesTest, FlightStartsAtThePointerOnlyOverThePage) {
    const Rect page{100, 50, 400, 300};
    auto start = downloadFlightStart(page, Point{150, 60});
    EXPECT_EQ(start.x, 150);
    EXPECT_EQ(start.y, 60);
    start = downloadFlightStart(page, Point{20, 60});
    EXPECT_EQ(start.x, 300);
    EXPECT_EQ(start.y, 200);
    start = downloadFlightStart(page, std::nullopt);
    EXPECT_EQ(start.x, 300);
}

}  // namespace
}  // namespace quenmar
