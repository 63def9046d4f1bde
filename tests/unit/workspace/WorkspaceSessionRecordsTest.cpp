/*
 * Checks how open windows are turned into session records and how those records are laid out over
 * the tabs of a new window. makeSessionWindow filters the tabs and rewrites the selection, and
 * sessionWindowOrder decides the order in which windows are written. On the way back,
 * planSessionRestore returns only a plan made of tab indices: which tab each record goes to, how
 * many tabs to add, which to close and which to select. SessionSaveScheduler groups save requests
 * and drops them while a restore holds a Suspension.
 */
#include <gtest/gtest.h>

#include "workspace/WorkspaceSessionRecords.h"

namespace quenmar {
namespace {

const std::string kPinA = "11111111-1111-1111-1111-111111111111";
const std::string kPinB = "22222222-2222-2222-2222-222222222222";

// A missing title and an empty one are different things: the first lets a restored title stand in,
// the second is a real title and is kept. The other facts keep their defaults, which describe a
// loaded tab that may be saved.
SessionTabFacts page(const std::string& url, std::optional<std::string> title = std::nullopt) {
    SessionTabFacts tab;
    tab.url = url;
    tab.pageTitle = std::move(title);
    return tab;
}

// The default for unloaded is false and not an empty optional, because a window whose records all
// lack that value is read as a legacy one. The address must parse, as the result is dereferenced
// unchecked.
BrowserSessionTab record(const std::string& url, std::optional<std::string> pin = std::nullopt, std::optional<bool> unloaded = false) {
    return {*Url::parse(url), std::nullopt, std::move(pin), unloaded};
}

TEST(WorkspaceSessionRecords, WindowRecordKeepsSavableTabsTitlesAndSelection) {
    SessionWindowFacts window;
    window.frame = "{{10, 20}, {800, 600}}";
    auto privateTab = page("https://secret.example/");
    privateTab.isPersistent = false;
    auto unloaded = page("https://unloaded.example/", "Live title");
    unloaded.isUnloaded = true;
    unloaded.restoredTitle = "Stored title";
    unloaded.pinnedSiteID = kPinA;
    auto emptyTitle = page("https://empty-title.example/", "");
    emptyTitle.restoredTitle = "Old";
    auto noTitle = page("file:///tmp/a.txt");
    noTitle.restoredTitle = "Restored";
    // The private tab and the blank page are left out, so positions move: the unloaded tab goes
    // from 2 to 0 and the selected one from 5 to 3.
    window.tabs = {privateTab, page("about:blank"), unloaded, emptyTitle, noTitle, page("https://selected.example/", "Sel")};
    window.selectedIndex = 5;

    const auto made = makeSessionWindow(window);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->tabs.size(), 4u);
    EXPECT_EQ(made->tabs[0].title, "Stored title") << "an unloaded tab keeps its restored title";
    EXPECT_EQ(made->tabs[0].pinnedSiteID, kPinA);
    EXPECT_EQ(made->tabs[0].isUnloaded, true);
    EXPECT_EQ(made->tabs[1].title, "") << "a loaded page's empty title is kept";
    EXPECT_EQ(made->tabs[2].title, "Restored");
    EXPECT_EQ(made->tabs[3].isUnloaded, false) << "always written";
    EXPECT_EQ(made->selectedIndex, 3);
    EXPECT_EQ(made->frame, "{{10, 20}, {800, 600}}");
    EXPECT_FALSE(made->selectsEmptyTab);

    EXPECT_FALSE(made->state);

    // A window that covers the screen keeps the frame it returns to; full screen wins over maximised.
    window.isMaximized = true;
    EXPECT_EQ(makeSessionWindow(window)->state, BrowserWindowState::maximized);
    EXPECT_EQ(makeSessionWindow(window)->frame, "{{10, 20}, {800, 600}}");
    window.isFullScreen = true;
    window.selectedIndex = 0;  // the private tab
    const auto full = makeSessionWindow(window);
    EXPECT_EQ(full->frame, "{{10, 20}, {800, 600}}");
    EXPECT_EQ(full->state, BrowserWindowState::fullScreen);
    // The selected tab has no record of its own, so the selection falls back to the first saved
    // tab.
    EXPECT_EQ(full->selectedIndex, 0);
    EXPECT_FALSE(full->selectsEmptyTab) << "a private selected tab is not an empty tab";
}

// Which tabs go into the session: only what a later start can open again on the person's behalf.
TEST(WorkspaceSessionRecords, WhichTabsAreSaved) {
    struct Case {
        const char* label;
        SessionTabFacts tab;
        bool saved;
    };
    auto privatePage = page("https://a.example/");
    privatePage.isPersistent = false;
    const std::vector<Case> cases = {
        {"a web page", page("https://a.example/"), true},
        {"a private tab's page", privatePage, false},
        {"an empty tab", SessionTabFacts{}, false},
        {"an extension's page", page("webkit-extension://0c3e2d4a-1111-4222-8333-944455556666/options.html"), true},
    };
    for (const auto& c : cases) {
        // The list holds a single tab, so a size of 1 means saved and 0 means left out.
        const auto saved = savableTabIndices({c.tab});
        EXPECT_EQ(saved.size() == 1, c.saved) << c.label;
    }
}

// Whoever sent the tab there: brought back, the address loads as a site's would (a refused page shows its
// refusal again), so the tab is never lost.
TEST(WorkspaceSessionRecords, AnExtensionsAddressIsKept) {
    SessionWindowFacts window;
    window.tabs = {page("https://site.example/"), page("webkit-extension://0a1b2c3d-0000-4000-8000-000000000001/secret.html")};
    const auto made = makeSessionWindow(window);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->tabs.size(), 2u);
    EXPECT_EQ(made->tabs[1].url.str(), "webkit-extension://0a1b2c3d-0000-4000-8000-000000000001/secret.html");
}

TEST(WorkspaceSessionRecords, WindowsWithoutRecords) {
    SessionWindowFacts onlyUnsavable;
    onlyUnsavable.tabs = {page("about:blank"), SessionTabFacts{}};
    // With nothing to save there is no record at all, rather than one with an empty tab list.
    EXPECT_FALSE(makeSessionWindow(onlyUnsavable));

    SessionWindowFacts app;
    app.tabs = {page("https://a.example/")};
    // The tab itself could be saved, so the refusal comes from the flag alone. Each flag is reset
    // before the next is set, which keeps the three reasons apart.
    app.isApp = true;
    EXPECT_FALSE(makeSessionWindow(app));
    app.isApp = false;
    app.isPopup = true;
    EXPECT_FALSE(makeSessionWindow(app));
    app.isPopup = false;
    app.hasWindow = false;
    EXPECT_FALSE(makeSessionWindow(app));
}

TEST(WorkspaceSessionRecords, SelectedEmptyTabIsMarked) {
    SessionWindowFacts window;
    window.tabs = {page("https://a.example/"), SessionTabFacts{}};
    window.selectedIndex = 1;
    const auto made = makeSessionWindow(window);
    ASSERT_TRUE(made);
    // An empty tab gets no record, so its selection is kept in this flag while the index points at
    // a tab that was saved.
    EXPECT_EQ(made->selectsEmptyTab, true);
    EXPECT_EQ(made->selectedIndex, 0);
}

// The list from front to back holds registration indices and is written in reverse. Windows
// missing from it go before the rest, the latest registered first: with three windows and only 1
// listed, the order is 2, 0, 1.
TEST(WorkspaceSessionRecords, FileOrderPutsTheFrontWindowLast) {
    struct Case {
        const char* name;
        std::size_t registered;
        std::vector<std::size_t> frontToBack;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"front window written last", 2, {1, 0}, {0, 1}},
        {"order on screen, not registration", 3, {0, 2, 1}, {1, 2, 0}},
        {"unlisted windows first, latest registered first", 3, {1}, {2, 0, 1}},
        {"nothing on screen", 2, {}, {1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(sessionWindowOrder(c.registered, c.frontToBack), c.expected) << c.name;
}

TEST(WorkspaceSessionRecords, RestorePlanMatchesPinsReusesTheEmptyTabAndClosesLeftovers) {
    BrowserSessionWindow window;
    window.tabs = {record("https://pin-b.example/", kPinB, true), record("https://one.example/"), record("https://two.example/"),
                   record("https://gone-pin.example/", "33333333-3333-3333-3333-333333333333")};
    window.selectedIndex = 7;
    // The window as made: two pinned tabs and its empty tab.
    const std::vector<RestoreTabSlot> tabs = {{kPinA, false}, {kPinB, false}, {std::nullopt, true}};
    const auto plan = planSessionRestore(window, tabs, {});
    // Entry i is the tab that record i goes to. The first record finds pin B in tab 1 and the
    // second fills the empty tab 2. The third has no tab left and the fourth names an unknown pin,
    // so they become new tabs 3 and 4, numbered on from the existing three.
    EXPECT_EQ(plan.recordTabs, (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(plan.newTabs, 2u);
    EXPECT_EQ(plan.selectedTab, 4u) << "an index past the end selects the last restored tab";
    // Pin A has no record and is left alone: an unmatched pinned tab is not a leftover to close.
    EXPECT_TRUE(plan.closedTabs.empty());

    window.selectedIndex = -1;
    // A negative index selects the first record's tab, which here is tab 1.
    EXPECT_EQ(planSessionRestore(window, tabs, {}).selectedTab, 1u);
}

TEST(WorkspaceSessionRecords, LegacyRecordsFindPinsByAddress) {
    BrowserSessionWindow legacy;
    // A legacy record has neither a pin id nor an unloaded value, so its address is compared with
    // those of the pins. Letter case and the default port do not count, which lets this one land
    // in pinned tab 0.
    legacy.tabs = {{*Url::parse("HTTPS://Pin-A.example:443"), std::nullopt, std::nullopt, std::nullopt},
                   {*Url::parse("https://other.example/"), std::nullopt, std::nullopt, std::nullopt}};
    const std::vector<PinnedSite> pins = {{kPinA, *Url::parse("https://pin-a.example/"), "A"}};
    const std::vector<RestoreTabSlot> tabs = {{kPinA, false}, {std::nullopt, true}, {std::nullopt, true}};
    auto plan = planSessionRestore(legacy, tabs, pins);
    EXPECT_EQ(plan.recordTabs, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(plan.closedTabs, (std::vector<std::size_t>{2})) << "an unused empty tab is closed";

    // A current record without a pin id never lands in a pinned tab.
    auto current = legacy;
    // Setting the value on one record makes the whole window count as current. The first record is
    // unchanged, yet it no longer matches pin A by address and takes empty tab 1 instead.
    current.tabs[1].isUnloaded = false;
    plan = planSessionRestore(current, tabs, pins);
    EXPECT_EQ(plan.recordTabs, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(plan.newTabs, 0u);
}

TEST(WorkspaceSessionRecords, RestorePlanSelectsAnEmptyTabWhenAsked) {
    BrowserSessionWindow window;
    window.tabs = {record("https://one.example/")};
    window.selectsEmptyTab = true;
    auto plan = planSessionRestore(window, {{std::nullopt, true}}, {});
    EXPECT_EQ(plan.recordTabs, (std::vector<std::size_t>{0}));
    // The record fills tab 0, so the tab to select is numbered 1, just past the existing one.
    EXPECT_EQ(plan.selectedTab, 1u) << "the only empty tab was filled, so a new one is made";
    EXPECT_EQ(plan.newTabs, 1u);
    EXPECT_TRUE(plan.selectsEmptyTab);
    EXPECT_TRUE(plan.closedTabs.empty());

    // With two empty tabs the record takes the first, and the second is kept for the selection
    // instead of being closed as unused.
    plan = planSessionRestore(window, {{std::nullopt, true}, {std::nullopt, true}}, {});
    EXPECT_EQ(plan.selectedTab, 1u) << "the window's own empty tab is reused";
    EXPECT_EQ(plan.newTabs, 0u);
}

TEST(WorkspaceSessionRecords, SavesAreDebouncedAndDroppedWhileSuspended) {
    ManualScheduler scheduler;
    int saves = 0;
    SessionSaveScheduler saver(scheduler, [&] { ++saves; });
    saver.request();
    scheduler.advance(0.6);
    saver.request();  // re-armed: one save 1.0 s after the last request
    scheduler.advance(0.6);
    // This is 1.2 seconds in. The first request alone would have saved at 1.0, so a count of 0
    // shows that the second one moved the deadline to 1.6.
    EXPECT_EQ(saves, 0);
    scheduler.advance(0.4);
    EXPECT_EQ(saves, 1);
    scheduler.advance(5);
    EXPECT_EQ(saves, 1);

    {
        // The suspension lasts as long as this object, hence the inner block. While it exists even
        // saveNow() does nothing.
        SessionSaveScheduler::Suspension restoring(saver);
        saver.request();
        saver.saveNow();
    }
    // By now the suspension is over and more than the delay passes, so a request that had merely
    // been held back would show up as a second save.
    scheduler.advance(5);
    EXPECT_EQ(saves, 1) << "requests during a restore are dropped, not deferred";
}

}  // namespace
}  // namespace quenmar
