/*
 * Checks what gets onto the list of recently closed tabs and windows, when entries leave it and
 * where they reopen, without any real window. Entries come from tabEntry and windowEntry, which
 * may refuse and give nothing; append then stores them, and reopenLast takes the newest one off.
 * The list reaches windows through an interface whose fake records calls as text, so a test can
 * compare one ordered log. The last test covers a separate function that picks which page state to
 * keep.
 */
#include <gtest/gtest.h>

#include "data/RecentlyClosed.h"

namespace quenmar {
namespace {

// The store addresses are compared by identity and own nothing, so a test has to keep the stores
// themselves alive.
struct FakeWorkspace : RecentlyClosedWorkspace {
    explicit FakeWorkspace(std::string name) : name(std::move(name)) {}
    std::string name;
    std::vector<const void*> stores;
};

struct FakeWindows : RecentlyClosedWindows {
    std::vector<std::shared_ptr<FakeWorkspace>> open;
    std::shared_ptr<FakeWorkspace> frontmost;
    std::vector<std::string> log;

    // A vector of derived pointers does not convert to one of base pointers, so the range
    // constructor converts them one by one.
    std::vector<std::shared_ptr<RecentlyClosedWorkspace>> openWorkspaces() override { return {open.begin(), open.end()}; }
    std::vector<const void*> dataStoresOfTabs(const RecentlyClosedWorkspace& workspace) override {
        // The unchecked downcast holds because the workspaces these tests hand to the list are all
        // FakeWorkspace.
        return static_cast<const FakeWorkspace&>(workspace).stores;
    }
    std::shared_ptr<RecentlyClosedWorkspace> frontmostBrowserWindow() override { return frontmost; }
    std::shared_ptr<RecentlyClosedWorkspace> makeNewBrowserWindow() override {
        // The new window joins the open ones but does not become frontmost. Two windows made here
        // share the name "new", so the log cannot tell them apart.
        open.push_back(std::make_shared<FakeWorkspace>("new"));
        return open.back();
    }
    void reopenClosedTab(RecentlyClosedWorkspace& target, const RecentlyClosedTab& tab, bool same) override {
        log.push_back("tab " + tab.url.str() + " in " + name(target) + (same ? " same" : " other") + " at " + std::to_string(tab.index));
    }
    void restoreWindow(RecentlyClosedWorkspace& target, const RecentlyClosedWindow& window) override {
        log.push_back("window of " + std::to_string(window.record.tabs.size()) + " in " + name(target));
    }
    void bringForward(RecentlyClosedWorkspace& target) override { log.push_back("front " + name(target)); }
    void beep() override { log.push_back("beep"); }
    static std::string name(RecentlyClosedWorkspace& w) { return static_cast<FakeWorkspace&>(w).name; }
};

ClosingTab closing(const std::string& url, std::shared_ptr<FakeWorkspace> workspace = nullptr) {
    ClosingTab tab;
    // Parsing gives an optional: text that is no URL would leave the tab without one, and tabEntry
    // refuses such a tab.
    tab.url = Url::parse(url);
    tab.title = "T";
    tab.workspace = workspace;
    return tab;
}

TEST(RecentlyClosed, OnlySavableTabsOfBrowserWindowsAreRemembered) {
    auto ok = closing("https://a.example/");
    EXPECT_TRUE(RecentlyClosed::tabEntry(ok));
    auto about = closing("about:blank");
    auto data = closing("data:text/plain,x");
    auto none = closing("https://a.example/");
    none.url.reset();
    // Each copy differs from the accepted tab in one flag, so a refusal can only come from that
    // flag.
    auto pinned = ok;
    pinned.isPinned = true;
    auto app = ok;
    app.windowIsApp = true;
    auto popup = ok;
    popup.windowIsPopup = true;
    for (const auto* tab : {&about, &data, &none, &pinned, &app, &popup}) EXPECT_FALSE(RecentlyClosed::tabEntry(*tab));

    // The remembered index leaves out the pinned tabs in front: 5 with 2 leading pinned tabs gives
    // 3.
    auto indexed = ok;
    indexed.index = 5;
    indexed.leadingPinnedTabs = 2;
    EXPECT_EQ(RecentlyClosed::tabEntry(indexed)->index, 3);
}

TEST(RecentlyClosed, KeepsTheNewestTwenty) {
    RecentlyClosed list;
    // Entries e0 to e20 make 21, one over the limit, so e0 is dropped. The oldest entry left, e1,
    // is at the front.
    for (int i = 0; i < 21; ++i) list.append(*RecentlyClosed::tabEntry(closing("https://e" + std::to_string(i) + ".example/")));
    ASSERT_EQ(list.entries().size(), 20u);
    EXPECT_EQ(std::get<RecentlyClosedTab>(list.entries().front()).url.str(), "https://e1.example/");
}

TEST(RecentlyClosed, WindowsWorthRemembering) {
    // The unloaded flag has three states, and an absent one must stay distinct from true.
    const auto tab = [](bool pinned, std::optional<bool> unloaded) {
        BrowserSessionTab t{*Url::parse("https://a.example/")};
        if (pinned) t.pinnedSiteID = "0E5C4F40-8D3A-4C4B-9A0B-3C2D1E0F9A8B";
        t.isUnloaded = unloaded;
        return t;
    };
    EXPECT_FALSE(RecentlyClosed::windowEntry(std::nullopt, {}));
    EXPECT_FALSE(RecentlyClosed::windowEntry(BrowserSessionWindow{}, {}));
    // A window whose tabs are all pinned and unloaded is not worth an entry. In the next case one
    // pinned tab lacks the flag and counts as loaded, which keeps the window with both tabs.
    EXPECT_FALSE(RecentlyClosed::windowEntry(BrowserSessionWindow{{tab(true, true), tab(true, true)}}, {}));
    auto entry = RecentlyClosed::windowEntry(BrowserSessionWindow{{tab(true, true), tab(true, std::nullopt)}}, {});
    ASSERT_TRUE(entry);
    // No interaction states were passed in, yet the entry holds one slot per tab.
    EXPECT_EQ(std::get<RecentlyClosedWindow>(*entry).interactionStates.size(), 2u);
}

TEST(RecentlyClosed, ReopensIntoTheRightWindowAndTitlesTheMenu) {
    FakeWindows windows;
    RecentlyClosed list;
    auto first = std::make_shared<FakeWorkspace>("first");
    auto second = std::make_shared<FakeWorkspace>("second");
    windows.open = {first, second};
    windows.frontmost = second;

    EXPECT_EQ(list.validateReopenItem(windows).title, "Reopen Last Closed Tab");
    EXPECT_FALSE(list.validateReopenItem(windows).enabled);
    list.reopenLast(windows);
    EXPECT_EQ(windows.log, std::vector<std::string>{"beep"});
    windows.log.clear();

    // This tab's window is not among the open ones, so the tab has to go to the frontmost window
    // instead.
    list.append(*RecentlyClosed::tabEntry(closing("https://gone.example/", std::make_shared<FakeWorkspace>("closed"))));
    list.append(*RecentlyClosed::tabEntry(closing("https://same.example/", first)));
    list.append(*RecentlyClosed::windowEntry(BrowserSessionWindow{{{*Url::parse("https://w.example/")}}}, {}));
    EXPECT_EQ(list.validateReopenItem(windows).title, "Reopen Last Closed Window");

    // Newest first: the window entry gets a new window, the second tab returns to "first", and the
    // third lands in "second" as "other". Each reopening is followed by bringing its target
    // forward.
    list.reopenLast(windows);
    list.reopenLast(windows);
    list.reopenLast(windows);
    // With no frontmost window, a tab that has no window of its own gets a new one, even though
    // others are open.
    windows.frontmost = nullptr;
    list.append(*RecentlyClosed::tabEntry(closing("https://alone.example/")));
    list.reopenLast(windows);
    EXPECT_EQ(windows.log, (std::vector<std::string>{"window of 1 in new", "front new", "tab https://same.example/ in first same at 0",
                                                     "front first", "tab https://gone.example/ in second other at 0", "front second",
                                                     "tab https://alone.example/ in new other at 0", "front new"}));
}

TEST(RecentlyClosed, PrivateTabsLastAsLongAsTheirStoreIsInUse) {
    FakeWindows windows;
    RecentlyClosed list;
    auto store = std::make_shared<int>(0);
    auto window = std::make_shared<FakeWorkspace>("w");
    // The same address goes into the private tab below, and that match is what keeps its entry.
    window->stores = {store.get()};
    windows.open = {window};

    list.append(*RecentlyClosed::tabEntry(closing("https://public.example/")));
    auto privateTab = closing("https://private.example/");
    privateTab.dataStoreIsPersistent = false;
    privateTab.dataStore = store;
    list.append(*RecentlyClosed::tabEntry(privateTab));

    list.discardUnavailable(windows);
    EXPECT_EQ(list.entries().size(), 2u);
    list.discardUnavailable(windows, window.get());  // the only window using the store is closing
    // The public tab does not depend on a store in use, so it remains and keeps the menu item
    // enabled.
    EXPECT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.validateReopenItem(windows).title, "Reopen Last Closed Tab");
    EXPECT_TRUE(list.validateReopenItem(windows).enabled);
}

TEST(RecentlyClosed, PageStateWorthKeeping) {
    auto pending = std::make_shared<PageState>();
    auto current = std::make_shared<PageState>();
    // Shared pointers compare by address, so two equal-looking states still tell which one was
    // chosen. With the first flag set, the pending state wins although the third flag is set too.
    EXPECT_EQ(restorableInteractionState({true, pending, true}), pending);
    EXPECT_EQ(restorableInteractionState({false, pending, false, false, "https://a/", "https://a/", current}), current);
    // The current state is kept only when both addresses are present and equal and neither the
    // third nor the fourth flag is set. Two absent addresses do not count as a match.
    EXPECT_EQ(restorableInteractionState({false, nullptr, false, false, "https://a/", "https://b/", current}), nullptr);
    EXPECT_EQ(restorableInteractionState({false, nullptr, true, false, "https://a/", "https://a/", current}), nullptr);
    EXPECT_EQ(restorableInteractionState({false, nullptr, false, true, "https://a/", "https://a/", current}), nullptr);
    EXPECT_EQ(restorableInteractionState({false, nullptr, false, false, std::nullopt, std::nullopt, current}), nullptr);
}

}  // namespace
}  // namespace quenmar
