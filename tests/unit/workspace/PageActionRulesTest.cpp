/*
 * Tests the rules for page commands: whether an action is enabled, how far zoom may go, and which
 * tab an index or number selects. Enabling is decided from a context struct that describes the
 * window and its selected tab, and the action is given by name. Numbers may come from outside, so
 * the tests also pass negative, huge and non-finite ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "workspace/PageActionRules.h"

namespace quenmar {
namespace {

// Describes a browser window with the sidebar and a loaded, visible page. What it leaves alone
// keeps its default, so there is no history and no loading in progress.
PageActionContext pageShown() {
    PageActionContext c;
    c.selectedTabHasURL = true;
    c.webViewHasURL = true;
    c.webViewHidden = false;
    c.currentAddressText = "http://127.0.0.1/a";
    c.hasActiveLayout = true;
    c.isSidebarLayout = true;
    return c;
}

TEST(PageActionRules, EnablingFollowsTheWindowAndItsSelectedTab) {
    struct Case {
        const char* name;
        PageActionContext context;
        const char* action;
        bool enabled;
    };
    // Copies the baseline and alters it, so each row shows just the facts its result depends on.
    auto with = [](auto change) {
        auto c = pageShown();
        change(c);
        return c;
    };
    const PageActionContext emptyTab;  // a new tab: no address, view hidden
    // Similar actions look at different facts. An unloaded tab can be reloaded because the tab
    // still has an address, although its web view has none and is hidden; find needs a visible
    // page. Picture in picture is also enabled without a video in the selected tab if another tab
    // is floating, so that it can be ended from here.
    const std::vector<Case> cases = {
        {"back without history", pageShown(), "goBack", false},
        {"back with history", with([](auto& c) { c.canGoBack = true; }), "goBack", true},
        {"forward with history", with([](auto& c) { c.canGoForward = true; }), "goForward", true},
        {"reload of a loaded tab", pageShown(), "reloadURL", true},
        {"reload of an empty tab", emptyTab, "reloadURL", false},
        {"clearing of an empty tab", emptyTab, "clearAllAndReload", false},
        {"reload of an unloaded tab with an address", with([](auto& c) { c.webViewHasURL = false; c.webViewHidden = true; }), "reloadURL", true},
        {"find in an empty tab", emptyTab, "findNextInPage", false},
        {"find on a hidden page", with([](auto& c) { c.webViewHidden = true; }), "findPreviousInPage", false},
        {"find on a page", pageShown(), "performFindPanelAction", true},
        {"print on a page", pageShown(), "printPage", true},
        {"print under a sheet", with([](auto& c) { c.hasAttachedSheet = true; }), "printPage", false},
        {"print of an empty tab", emptyTab, "printPage", false},
        {"stop while idle", pageShown(), "stopPageLoading", false},
        {"stop while loading", with([](auto& c) { c.isLoading = true; }), "stopPageLoading", true},
        {"stop while a retry waits", with([](auto& c) { c.isWaitingForConnection = true; }), "stopPageLoading", true},
        {"copy with an address", pageShown(), "copyURL", true},
        {"copy without an address", emptyTab, "copyURL", false},
        {"inspector in an app", with([](auto& c) { c.isApp = true; }), "toggleWebInspector", false},
        {"source in an app", with([](auto& c) { c.isApp = true; }), "toggleRawViewMode", false},
        {"open location in an app", with([](auto& c) { c.isApp = true; }), "openURL", false},
        {"new tab in an app", with([](auto& c) { c.isApp = true; }), "newBrowserTab", false},
        {"inspector in a browser window", pageShown(), "toggleWebInspector", true},
        {"edit app in a browser window", pageShown(), "editApp", false},
        {"make app in an app", with([](auto& c) { c.isApp = true; }), "makeApp", false},
        {"placement in a popup", with([](auto& c) { c.isPopup = true; }), "changeTabPlacement", false},
        {"placement in a generated app's process", with([](auto& c) { c.isGeneratedApp = true; }), "changeTabPlacement", false},
        {"search with the sidebar", pageShown(), "searchTabsAndHistory", true},
        {"search with top tabs", with([](auto& c) { c.isSidebarLayout = false; }), "searchTabsAndHistory", false},
        {"sidebar toggle without a layout", with([](auto& c) { c.hasActiveLayout = false; }), "toggleTabSidebar", false},
        {"picture in picture without video", pageShown(), "togglePictureInPicture", false},
        {"picture in picture with video", with([](auto& c) { c.selectedTabHasVideo = true; }), "togglePictureInPicture", true},
        {"picture in picture floating elsewhere", with([](auto& c) { c.pictureInPictureTabFound = true; }), "togglePictureInPicture", true},
        {"zoom is never refused", emptyTab, "zoomIn", true},
        {"mute is never refused", emptyTab, "toggleMuteTab", true},
    };
    // The row's name goes into the failure message, since many rows share the same action.
    for (const auto& c : cases) EXPECT_EQ(isPageActionEnabled(c.action, c.context), c.enabled) << c.name;
}

TEST(PageActionRules, ZoomStepsStayInsideTheReadableRange) {
    double level = 1.0;
    for (int i = 0; i < 3; ++i) level = zoomedIn(level);
    // A step adds 0.1 and does not multiply: three steps give 1.3, where a factor of 1.1 would
    // give 1.331. The tolerance absorbs binary rounding.
    EXPECT_NEAR(level, 1.3, 1e-9);
    level = 1.0;
    // Thirty steps down from 1 would reach -2 without a limit.
    for (int i = 0; i < 30; ++i) level = zoomedOut(level);
    EXPECT_DOUBLE_EQ(level, kMinimumZoom);  // never zero or below
    // The limit must not be a dead end; one step in has to leave it again.
    EXPECT_GT(zoomedIn(level), kMinimumZoom);
    level = 1.0;
    for (int i = 0; i < 100; ++i) level = zoomedIn(level);
    EXPECT_DOUBLE_EQ(level, kMaximumZoom);
    // A level that is no usable number starts again from 1.
    EXPECT_NEAR(zoomedIn(std::nan("")), 1.1, 1e-9);
    // Negative and infinite levels are replaced by 1 before the step is taken, which gives 0.9 and
    // not a limit value.
    EXPECT_NEAR(zoomedOut(-2), 0.9, 1e-9);
    EXPECT_NEAR(zoomedOut(INFINITY), 0.9, 1e-9);
}

TEST(PageActionRules, IndexesFromOutsideMustNameATab) {
    struct Case {
        long long index;
        std::size_t count;
        std::optional<std::size_t> expected;
    };
    // The index stays wide until it is checked. Narrowed to 32 bits, 1LL << 40 would become 0 and
    // name the first tab, and -1 turned unsigned would be a huge index.
    for (const auto& c : std::vector<Case>{{0, 3, 0}, {2, 3, 2}, {3, 3, std::nullopt}, {-1, 3, std::nullopt},
                                           {0, 0, std::nullopt}, {1LL << 40, 3, std::nullopt}})
        EXPECT_EQ(validTabIndex(c.index, c.count), c.expected) << c.index << " of " << c.count;
}

TEST(PageActionRules, SelectTabNumbers) {
    struct Case {
        long long number;
        std::size_t count;
        bool isApp;
        std::optional<std::size_t> expected;
    };
    // Numbers count from 1, so 3 gives index 2. A number from 1 to 9 beyond the last tab selects
    // the last one, as 5 of 3 does, while 9 of 20 is the ninth tab and not the last. Numbers
    // outside that range, app windows and an empty tab list select nothing.
    for (const auto& c : std::vector<Case>{{1, 3, false, 0}, {3, 3, false, 2}, {5, 3, false, 2}, {9, 20, false, 8},
                                           {0, 3, false, std::nullopt}, {10, 20, false, std::nullopt}, {-1, 3, false, std::nullopt},
                                           {2, 3, true, std::nullopt}, {1, 0, false, std::nullopt}})
        EXPECT_EQ(tabIndexForNumber(c.number, c.count, c.isApp), c.expected) << c.number << " of " << c.count;
}

}  // namespace
}  // namespace quenmar
