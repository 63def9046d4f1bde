/*
 * Checks the decisions a browser window takes about its tabs and pages: where a tab is placed,
 * which one is selected after a close or unload, what the page area shows, and whether an address
 * is already open. Further tests cover typed text, tutorial texts, history items, response facts
 * and the fallback to HTTP. The functions work on plain values and return an index, a flag or an
 * optional, where an empty optional means there is no suitable answer. Tab lists are written as
 * short patterns that slots() expands, and settings are kept in memory.
 */
#include <gtest/gtest.h>

#include "base/BrowserShortcuts.h"
#include "support/MemorySettingsStorage.h"
#include "workspace/PageEventRules.h"
#include "workspace/WorkspaceRules.h"

namespace quenmar {
namespace {

std::vector<TabSlot> slots(const std::string& pattern) {
    // P pinned loaded, U pinned unloaded, t tab, u unloaded tab
    std::vector<TabSlot> result;
    // Each letter becomes two flags, pinned and then unloaded: 'U' sets both and 'P' only the
    // first. A letter outside the list above reads as a loaded, unpinned tab, so a mistyped
    // pattern is not reported.
    for (char c : pattern) result.push_back({c == 'P' || c == 'U', c == 'U' || c == 'u'});
    return result;
}

TEST(WorkspaceRules, PlacementStaysOutOfThePinnedRunAndInsideTheList) {
    const auto tabs = slots("PPPtt");
    EXPECT_EQ(leadingPinnedRun(tabs), 3u);
    // The wanted index is clamped between the length of the pinned run and the number of tabs.
    // With 3 pinned of 5, 0 becomes 3, 4 stays and 99 becomes 5. The upper end equals the count
    // because the result is a place to insert at, not an existing tab.
    EXPECT_EQ(placementIndex(0, 3, 5), 3u);
    EXPECT_EQ(placementIndex(4, 3, 5), 4u);
    EXPECT_EQ(placementIndex(99, 3, 5), 5u);
    EXPECT_EQ(placementIndex(-2, 0, 2), 0u);
    // This one takes the tabs themselves and so works out the pinned run of 3 on its own.
    EXPECT_EQ(sidebarReorderIndex(0, tabs), 3u);
    EXPECT_EQ(leadingPinnedRun(slots("PP")), 2u);
}

TEST(WorkspaceRules, SelectionAfterClosing) {
    struct Case {
        std::string remaining;
        // The index is the closed tab's place before it left, while the pattern lists what
        // remains. Index 3 in "ttt" is therefore past the end and falls back to 2. The candidate
        // is kept if it is loaded, pinned or not, as "Pt" shows.
        std::size_t oldIndex;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"ttt", 1, 1},         // the tab that moved into the closed one's place
        {"ttt", 3, 2},         // closing the last selects the new last
        {"", 0, std::nullopt}, // nothing left: a new empty tab
        {"Ut", 0, 1},          // an unloaded pinned candidate gives way to the first loaded tab
        {"UU", 1, std::nullopt},
        {"Pt", 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(selectionAfterClose(slots(c.remaining), c.oldIndex), c.expected) << c.remaining;
}

TEST(WorkspaceRules, SelectionAfterUnloadingTheSelectedPinnedTab) {
    // The loaded tab at 2 is preferred although the pinned one at 1 is nearer and loaded as well.
    EXPECT_EQ(selectionAfterUnloadingPinned(slots("UPt"), 0), 2u);  // unpinned loaded first
    EXPECT_EQ(selectionAfterUnloadingPinned(slots("UPu"), 0), 1u);  // else any loaded
    EXPECT_EQ(selectionAfterUnloadingPinned(slots("UUu"), 0), std::nullopt);
}

TEST(WorkspaceRules, ClosingTheSelectedTab) {
    // The other two tabs are pinned and unloaded, so nothing is left to select and the window
    // closes. In the next check the loaded pinned tab can take over.
    EXPECT_TRUE(closingSelectedTabClosesWindow(false, slots("UUt"), 2u));
    EXPECT_FALSE(closingSelectedTabClosesWindow(false, slots("UPt"), 2u));
    EXPECT_FALSE(closingSelectedTabClosesWindow(false, slots("tt"), 0u));
    EXPECT_FALSE(closingSelectedTabClosesWindow(false, slots("P"), 0u));  // a pinned tab is unloaded instead
    // With the first argument true the window closes even though another loaded tab remains; a
    // missing selection has the same effect.
    EXPECT_TRUE(closingSelectedTabClosesWindow(true, slots("tt"), 0u));
    EXPECT_TRUE(closingSelectedTabClosesWindow(false, slots("tt"), std::nullopt));
    // The result holds positions in the list before any removal, in rising order, so erasing from
    // the front would shift the later ones. Passing true limits it to the tabs after the kept one.
    EXPECT_EQ(closeOtherVictims(4, 1, false), (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(closeOtherVictims(4, 1, true), (std::vector<std::size_t>{2, 3}));
    EXPECT_TRUE(closeOtherVictims(4, 3, true).empty());
}

// The rows fix an order of precedence. A load about to start, the second flag, shows the web view
// even for a failed or unloaded tab. Next, an unloaded tab hides it and shows the tutorial, and
// this beats an old error. Only then does a failure count, and last comes the tab with no address.
TEST(WorkspaceRules, WhatThePageAreaShows) {
    struct Case {
        ShowInput input;
        bool hidden, error, tutorialHidden;
    } cases[] = {
        {{true, false, false, "https://a/", true}, true, true, true},     // failed page
        {{true, true, false, "https://a/", false}, false, false, true},   // failed but about to load again
        {{true, false, true, "", false}, true, false, false},             // unloaded with an old error
        {{false, true, true, "https://a/", false}, false, false, true},   // deferred load
        {{false, false, true, "https://a/", true}, true, false, false},   // unloaded
        {{false, false, false, "", false}, true, false, false},           // empty tab
        {{false, false, false, "", true}, false, false, true},
        {{false, false, false, "typed", false}, false, false, true},
    };
    for (const auto& c : cases) {
        auto state = decideShowState(c.input);
        EXPECT_EQ(state.webViewHidden, c.hidden) << c.input.urlOrAddress;
        EXPECT_EQ(state.errorState, c.error) << c.input.urlOrAddress;
        EXPECT_EQ(state.tutorialHidden, c.tutorialHidden) << c.input.urlOrAddress;
    }
}

TEST(WorkspaceRules, OpenMatchesTheSameNormalisedAddressInTheSamePrivacy) {
    // Only the addresses of these two integers matter: they act as two different private stores.
    int storeA = 0, storeB = 0;
    const std::vector<OpenCandidate> tabs = {
        {false, nullptr, std::string("https://Example.com:443")},
        {true, &storeA, std::string("https://private.test/")},
        {false, nullptr, std::nullopt},
        {false, nullptr, std::string("http://other.test/x")},
    };
    // The stored address differs in letter case, names the default port and has no path, yet both
    // forms normalise to the same one. The next check does the same for port 80.
    EXPECT_EQ(findOpenTab(tabs, false, nullptr, *Url::parse("https://example.com/")), 0u);
    EXPECT_EQ(findOpenTab(tabs, false, nullptr, *Url::parse("http://OTHER.test:80/x")), 3u);
    EXPECT_EQ(findOpenTab(tabs, false, nullptr, *Url::parse("https://private.test/")), std::nullopt);
    EXPECT_EQ(findOpenTab(tabs, true, &storeA, *Url::parse("https://private.test/")), 1u);
    // Being private is not enough: the store must be the same one, and a null store does not match
    // a private tab either.
    EXPECT_EQ(findOpenTab(tabs, true, &storeB, *Url::parse("https://private.test/")), std::nullopt);
    EXPECT_FALSE(matchesPrivacy(tabs[1], true, nullptr));
    EXPECT_TRUE(isEmptyTab("", false));
    EXPECT_FALSE(isEmptyTab("", true));
}

TEST(WorkspaceRules, TypedTextUsesTheStoredSearchSettings) {
    auto storage = std::make_shared<test::MemorySettingsStorage>();
    BrowserSettings settings(storage);
    auto google = resolveTypedAddress("two words", settings);
    ASSERT_TRUE(google);
    EXPECT_NE(google->url.str().find("google"), std::string::npos);
    // An unknown engine name falls back to the default used when nothing is stored. The value is
    // written straight into the storage, so the settings object must read it on each call rather
    // than keep an earlier one.
    storage->values[settings_key::searchEngine] = "nonsense";
    EXPECT_NE(resolveTypedAddress("two words", settings)->url.str().find("google"), std::string::npos);
    storage->values[settings_key::searchEngine] = "duckduckgo";
    EXPECT_NE(resolveTypedAddress("two words", settings)->url.str().find("duckduckgo"), std::string::npos);
    auto bare = resolveTypedAddress("example.com", settings);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->url.str(), "https://example.com/");
    EXPECT_TRUE(bare->schemeWasInferred);
    EXPECT_FALSE(resolveTypedAddress("", settings));
    auto file = makeOpenedItem(*Url::parse("file:///tmp/a%20b.html"), true);
    EXPECT_EQ(file->type(), "file");
    // A file item holds the decoded path, so "%20" becomes a space. The flag passed to
    // makeOpenedItem decides between a file and a url item, even for a file address.
    EXPECT_EQ(file->content(), "/tmp/a b.html");
    EXPECT_EQ(makeOpenedItem(*Url::parse("file:///tmp/x"), false)->type(), "url");
}

TEST(WorkspaceRules, TutorialTextsFollowTheShortcuts) {
    test::MemorySettingsStorage settings;
    // The callback returns a reference to the local storage, which must outlive the shortcuts and
    // is therefore declared first.
    BrowserShortcuts shortcuts([&]() -> BrowserSettingsStorage& { return settings; });
    // The keys read as this desktop writes them.
    EXPECT_EQ(emptyTabTutorialText(shortcuts), "Press Ctrl+L to Start");
    EXPECT_EQ(unloadedTabTutorialText(shortcuts), "Press Ctrl+R to Reload");
    ASSERT_TRUE(shortcuts.setBinding(BrowserShortcut("l", modifier::shift | modifier::option | modifier::command), "openLocation").ok());
    // Command is written as Ctrl and option as Alt. The modifiers come out in a fixed order,
    // whatever the order in which the flags were combined.
    EXPECT_EQ(emptyTabTutorialText(shortcuts), "Press Shift+Ctrl+Alt+L to Start");
    ASSERT_TRUE(shortcuts.setBinding(std::nullopt, "reloadURL").ok());
    // Without a binding there is no key to name, so the text shrinks to the bare action.
    EXPECT_EQ(unloadedTabTutorialText(shortcuts), "Reload");
}

TEST(PageEventRules, HistoryItemsAndSourceFacts) {
    auto web = makeHistoryItem(*Url::parse("https://a.test/p"), "Title");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->type(), "url");
    EXPECT_EQ(web->content(), "https://a.test/p");
    EXPECT_EQ(web->title, std::optional<std::string>("Title"));
    auto file = makeHistoryItem(*Url::parse("file:///tmp/page.html"), "");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->type(), "file");
    EXPECT_EQ(file->content(), "/tmp/page.html");
    EXPECT_FALSE(makeHistoryItem(*Url::parse("about:blank"), "x"));

    // Standard reason phrases, never another system's wording.
    for (const auto& [code, line] : std::vector<std::pair<int, std::string>>{
             {200, "200 OK"}, {404, "404 NOT FOUND"}, {301, "301 MOVED PERMANENTLY"}, {504, "504 GATEWAY TIMEOUT"},
             {299, "299 SUCCESS"}, {599, "599 SERVER ERROR"}})
        EXPECT_EQ(statusLine(code), line);
    // Names are sorted by character code, where capitals come before small letters, so
    // "content-type" ends up after "X-A". The last line has no line break.
    EXPECT_EQ(headerLines({{"content-type", "text/html"}, {"Date", "x"}, {"X-A", "1"}}), "Date: x\nX-A: 1\ncontent-type: text/html");
    EXPECT_EQ(headerLines({}), "");

    // Caching needs both an HTML type and a good status: the 404 page and the JSON reply each fail
    // one of them.
    EXPECT_TRUE(responseFacts("text/html", 200).canCacheCurrentDocument);
    EXPECT_FALSE(responseFacts("text/html", 404).canCacheCurrentDocument);
    EXPECT_FALSE(responseFacts("text/html", std::nullopt).bodyWithoutHTML);
    EXPECT_TRUE(responseFacts("application/json", 200).bodyWithoutHTML);
    EXPECT_FALSE(responseFacts("application/json", 200).canCacheCurrentDocument);
    EXPECT_EQ(sourceScript(true), "document.body.innerText");
}

TEST(PageEventRules, OnlyAnInferredHTTPSAddressFallsBackToHTTP) {
    NavigationError refused{kURLErrorDomain, url_error::cannotConnectToHost, "refused"};
    // The fallback keeps host and path and changes only the scheme. It needs an address to start
    // from and an error such as a refused connection; a timeout gives no fallback.
    EXPECT_EQ(inferredHTTPFallback(std::string("https://a.test/"), refused)->str(), "http://a.test/");
    EXPECT_FALSE(inferredHTTPFallback(std::nullopt, refused));
    EXPECT_FALSE(inferredHTTPFallback(std::string("https://a.test/"), NavigationError{kURLErrorDomain, url_error::timedOut, ""}));
    EXPECT_FALSE(offersGoBack(std::nullopt));
    // A blank previous page counts as having nothing to go back to.
    EXPECT_FALSE(offersGoBack(std::string("about:blank")));
    EXPECT_TRUE(offersGoBack(std::string("https://before.test/")));
}

}  // namespace
}  // namespace quenmar
