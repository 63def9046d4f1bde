// The tabs and windows namespaces over a browser that is only a picture: the events each change makes,
// what an extension without private access or host access sees, and the rules for opening and closing.
#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "extensions/engine/ExtensionBrowserMirror.h"
#include "extensions/engine/api/TabsApi.h"
#include "extensions/engine/api/WindowsApi.h"

namespace quenmar {
namespace {

using nlohmann::json;
using Kind = ExtensionBrowserChange::Kind;

// Both ids are written in upper case, while the address of an extension's own page is expected in
// lower case further down, so these letters also test that conversion.
constexpr const char* kWindowsRecord = "7C1D2E3F-0000-4000-8000-0000000000AB";
constexpr const char* kPrivateRecord = "7C1D2E3F-0000-4000-8000-0000000000CD";

// The title is derived from the id, so tab 11 is "Title 11", and the title filters below rely on
// that. Everything not set here keeps its default, incognito included, so a tab placed in a
// private window has to be marked by the test itself.
ExtensionTabState tab(std::int64_t id, std::int64_t windowId, std::size_t index, std::string url = "http://site.test/", bool active = false) {
    ExtensionTabState state;
    state.id = id;
    state.windowId = windowId;
    state.index = index;
    state.url = std::move(url);
    state.title = "Title " + std::to_string(id);
    state.active = active;
    return state;
}

// The flag marks the window alone. Nothing copies it to the tabs that name this window by id.
ExtensionWindowState window(std::int64_t id, bool incognito = false) {
    ExtensionWindowState state;
    state.id = id;
    state.incognito = incognito;
    return state;
}

// Turns a change into one line of text, so a whole sequence can be compared with a single vector
// equality that also checks the order. A detach names the window left behind through oldWindowId,
// while an attach reads the new window from the tab itself.
std::string describe(const ExtensionBrowserChange& change) {
    switch (change.kind) {
        case Kind::windowCreated: return "window+" + std::to_string(change.window.id);
        case Kind::windowRemoved: return "window-" + std::to_string(change.window.id);
        case Kind::tabCreated: return "tab+" + std::to_string(change.tab.id);
        case Kind::tabRemoved: return "tab-" + std::to_string(change.tab.id);
        case Kind::tabDetached: return "detach " + std::to_string(change.tab.id) + " from " + std::to_string(change.oldWindowId);
        case Kind::tabAttached: return "attach " + std::to_string(change.tab.id) + " to " + std::to_string(change.tab.windowId);
        case Kind::tabMoved: return "move " + std::to_string(change.tab.id) + " " + std::to_string(change.fromIndex) + ">" + std::to_string(change.tab.index);
        // dump() writes object keys in alphabetical order, so expected texts must list mutedInfo
        // before status and status before url, whatever order the fields changed in.
        case Kind::tabUpdated: return "update " + std::to_string(change.tab.id) + " " + change.changeInfo.dump();
        case Kind::tabActivated: return "activate " + std::to_string(change.tab.id);
        case Kind::focusChanged: return "focus " + (change.focusedWindowId ? std::to_string(*change.focusedWindowId) : std::string("none"));
    }
    // Reached only by a kind the switch does not list. The empty text would then fail the
    // comparison in the calling test.
    return {};
}

// Compares two pictures without a browser or mirror. The starting picture is window 1 with tabs
// 10, 11 and 12 at indexes 0 to 2, tab 10 active and the window focused. Each case edits a copy
// and lists every change expected, in order, so an extra event fails as surely as a missing one.
TEST(BrowserSnapshotDiff, EachChangeBecomesItsEvents) {
    ExtensionBrowserSnapshot one;
    one.windows = {window(1)};
    one.tabs = {tab(10, 1, 0, "http://a.test/", true), tab(11, 1, 1), tab(12, 1, 2)};
    one.focusedWindowId = 1;
    // The same browser window's private group, holding the focus.
    ExtensionBrowserSnapshot privateFront = one;
    privateFront.windows.push_back(window(3, true));
    privateFront.tabs.push_back(tab(30, 3, 0, "http://p.test/", true));
    // The two groups share one browser window, so with private tab 30 in front no tab of window 1
    // is active. A later case can then activate tab 10 as a real change.
    privateFront.tabs[0].active = false;
    privateFront.focusedWindowId = 3;

    struct Case {
        const char* name;
        std::function<void(ExtensionBrowserSnapshot&)> change;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, {}},
        {"a new window with its tab, focused",
         [](auto& s) {
             // The window has to be announced before the tab inside it, and the tab before its
             // activation. Tab 10 stays active in window 1, because activity is counted per
             // window, so it causes no event.
             s.windows.push_back(window(2));
             s.tabs.push_back(tab(20, 2, 0, "http://b.test/", true));
             s.focusedWindowId = 2;
         },
         {"window+2", "tab+20", "activate 20", "focus 2"}},
        {"a tab inserted in front shifts the others without moving them",
         [](auto& s) {
             // Indexes 0, 1, 2 become 1, 2, 3 and the new tab takes 0. The old tabs keep their
             // order among themselves, which is why no move is expected.
             for (auto& t : s.tabs) ++t.index;
             s.tabs.insert(s.tabs.begin(), tab(13, 1, 0));
         },
         {"tab+13"}},
        {"reversing three tabs is two moves",
         [](auto& s) {
             // Only the index fields change; the vector keeps its order. Moving 12 from 2 to 0
             // turns 10 11 12 into 12 10 11. Tab 11 now stands at 2 and moves to 1, giving 12 11
             // 10, and tab 10 needs no move of its own. The second move therefore starts from 2,
             // the place after the first move, and not from the old index 1.
             s.tabs[0].index = 2;
             s.tabs[2].index = 0;  // 12 11 10
         },
         {"move 12 2>0", "move 11 2>1"}},
        {"a tab goes to another window",
         [](auto& s) {
             // A tab whose id exists in both pictures is neither removed nor created; it is
             // detached and attached. The new window must come first, or the attach would name a
             // window the listener has not heard of.
             s.windows.push_back(window(2));
             s.tabs[2].windowId = 2;
             s.tabs[2].index = 0;
         },
         {"window+2", "detach 12 from 1", "attach 12 to 2"}},
        {"loading, address and sound",
         [](auto& s) {
             // Three fields changed at once make one update that carries all of them.
             s.tabs[1].loading = true;
             s.tabs[1].url = "http://c.test/";
             s.tabs[1].muted = true;
         },
         {R"(update 11 {"mutedInfo":{"muted":true},"status":"loading","url":"http://c.test/"})"}},
        {"a reload begun and ended between two looks",
         [](auto& s) { ++s.tabs[1].loadsStarted; },
         {R"(update 11 {"status":"loading"})", R"(update 11 {"status":"complete"})"}},
        {"a whole load to a new address between two looks",
         [](auto& s) {
             // The counter rose although loading is false in both pictures, so a load has started
             // and finished unseen. It is told as two updates: the address goes with the start,
             // the title with the completion.
             ++s.tabs[1].loadsStarted;
             s.tabs[1].url = "http://c.test/";
             s.tabs[1].title = "C";
         },
         {R"(update 11 {"status":"loading","url":"http://c.test/"})", R"(update 11 {"status":"complete","title":"C"})"}},
        {"a load seen starting reports its start once",
         [](auto& s) {
             // Here the flag and the counter both tell of the same start, which must not be
             // reported twice. No completion follows, since the tab is still loading in the second
             // picture.
             s.tabs[1].loading = true;
             ++s.tabs[1].loadsStarted;
         },
         {R"(update 11 {"status":"loading"})"}},
        {"selection moves to another tab", [](auto& s) { s.tabs[0].active = false, s.tabs[2].active = true; }, {"activate 12"}},
        {"a tab closes", [](auto& s) { s.tabs.erase(s.tabs.begin() + 1), s.tabs[1].index = 1; }, {"tab-11"}},
        {"the window closes",
         [](auto& s) {
             // The tabs are reported closed before their window, and the emptied focus comes last
             // as "none".
             s.windows.clear();
             s.tabs.clear();
             s.focusedWindowId.reset();
         },
         {"tab-10", "tab-11", "tab-12", "window-1", "focus none"}},

    };
    for (const auto& c : cases) {
        // Every case starts from its own copy, so an edit cannot leak into the next one.
        auto two = one;
        c.change(two);
        std::vector<std::string> described;
        for (const auto& change : diffBrowserSnapshots(one, two)) described.push_back(describe(change));
        EXPECT_EQ(described, c.expected) << c.name;
    }
    // From a private tab in front to the ordinary group of the same browser window.
    const std::vector<Case> fromPrivate = {
        {"selecting an ordinary tab moves the focus first",
         [](auto& s) {
             // Tab 30 stays active in its own window 3, so the only activation is that of tab 10.
             // Unlike the new window above, where the activation precedes the focus, the focus
             // comes first here.
             s.tabs[0].active = true;
             s.focusedWindowId = 1;
         },
         {"focus 1", "activate 10"}},
        {"the private group closes",
         [](auto& s) {
             // Window 3 and tab 30 were appended last, so pop_back removes exactly those. Tab 10
             // is left inactive, and so no activation is expected after the focus returns.
             s.windows.pop_back();
             s.tabs.pop_back();
             s.focusedWindowId = 1;
         },
         {"tab-30", "window-3", "focus 1"}},
    };
    for (const auto& c : fromPrivate) {
        auto two = privateFront;
        c.change(two);
        std::vector<std::string> described;
        for (const auto& change : diffBrowserSnapshots(privateFront, two)) described.push_back(describe(change));
        EXPECT_EQ(described, c.expected) << c.name;
    }
}

// The browser as a picture the test edits; requests change the picture.
class FakeBrowserWindows final : public ExtensionBrowserWindows {
public:
    // Returns a copy, so editing the picture later does not alter a snapshot already handed out.
    ExtensionBrowserSnapshot snapshot() override { return picture; }
    // Only stores the handler. Neither an edit of the picture nor a request to this fake calls it,
    // so a test that wants events must call changed() itself after its edits.
    void setChangeHandler(std::function<void()> changed) override { this->changed = std::move(changed); }
    bool hasPrivateAccess(const std::string& recordId) const override { return recordId == kPrivateRecord; }
    Result<std::int64_t> createTab(const ExtensionNewTab& request) override {
        // Keeps the request as it arrived, so a test can check the address and window the API
        // settled on after resolving the caller's arguments.
        created.push_back(request);
        auto made = tab(nextTab, request.windowId, 0, request.url, request.active);
        picture.tabs.push_back(made);
        return nextTab++;
    }
    Status updateTab(std::int64_t, const ExtensionTabUpdate&) override { return success(); }
    Status removeTab(std::int64_t tabId) override {
        // Notes the id and leaves the tab in the picture. Tests read this list to learn which
        // removals got through to the browser.
        removedTabs.push_back(tabId);
        return success();
    }
    Status reloadTab(std::int64_t, bool) override { return success(); }
    Result<std::int64_t> createWindow(const ExtensionNewWindow& request) override {
        picture.windows.push_back(window(nextWindow));
        // nextWindow must not be increased before this line: the tab has to carry the id of the
        // window pushed just above. The first window opened is 50, and its single active tab takes
        // the next tab id, counted from 100.
        picture.tabs.push_back(tab(nextTab++, nextWindow, 0, request.url, true));
        return nextWindow++;
    }
    Status updateWindow(std::int64_t, const ExtensionWindowUpdate&) override { return success(); }
    Status removeWindow(std::int64_t windowId) override {
        removedWindows.push_back(windowId);
        return success();
    }
    void executeInTab(const std::string&, std::int64_t, const std::string&, bool, ExtensionScriptReply reply) override {
        // The reply runs before the call returns, so callers are tried with an answer that arrives
        // at once.
        reply(json::array({{{"frameId", 0}, {"result", 1}}}));
    }
    void sendToTab(const std::string&, std::int64_t, std::optional<std::int64_t>, const json&, const json&, ExtensionScriptReply reply) override {
        reply(json("answered"));
    }

    ExtensionBrowserSnapshot picture;
    std::function<void()> changed;
    std::vector<ExtensionNewTab> created;
    std::vector<std::int64_t> removedTabs, removedWindows;
    // Ids for new tabs and windows start well above those the tests choose by hand, so the two do
    // not collide.
    std::int64_t nextTab = 100;
    std::int64_t nextWindow = 50;
};

// Puts both APIs over one shared mirror and one fake browser, with two extensions loaded that have
// the same manifest and the same host grant. They differ only in private access, so any difference
// between their answers comes from that.
class BrowserWindowsApiTest : public ::testing::Test {
protected:
    BrowserWindowsApiTest() {
        // An ordinary window with a granted page and another page, and a private window.
        browser->picture.windows = {window(1), window(2, true)};
        browser->picture.tabs = {tab(10, 1, 0, "http://granted.test/page", true), tab(11, 1, 1, "http://other.test/"),
                                 tab(20, 2, 0, "http://granted.test/secret", true)};
        // Tab 20 is on the granted host, so host access alone would reveal it. Only the private
        // flag keeps it from the first extension.
        browser->picture.tabs[2].incognito = true;
        browser->picture.focusedWindowId = 1;
        browser->picture.lastFocusedWindowId = 1;
        for (const auto* record : {kWindowsRecord, kPrivateRecord}) {
            // The record id is used for both arguments here and again in the caller helpers below,
            // so a call is matched to the extension loaded in this loop.
            auto context = test::context(record, record, {{"manifest_version", 3}});
            context.grantedOrigins = {"http://granted.test/*"};
            tabs.extensionLoaded(context);
            windows.extensionLoaded(context);
        }
    }
    // Calls default to the extension without private access; a test names kPrivateRecord when it
    // wants the other one. The arguments are the positional list of the call, so a single options
    // object still has to be wrapped in an array.
    Result<json> tabsCall(const std::string& method, json arguments, const char* record = kWindowsRecord) {
        return test::callAndWait(tabs, test::caller(record, record), method, std::move(arguments));
    }
    Result<json> windowsCall(const std::string& method, json arguments, const char* record = kWindowsRecord) {
        return test::callAndWait(windows, test::caller(record, record), method, std::move(arguments));
    }
    // Keeps the order of the answer, so comparisons check the sequence of tabs or windows as well
    // as their presence.
    static std::vector<std::int64_t> ids(const json& list) {
        std::vector<std::int64_t> out;
        for (const auto& entry : list) out.push_back(entry["id"]);
        return out;
    }

    // Declared before the mirror that is given a reference to it, so it is built first and
    // destroyed last.
    test::RecordingEventSink events;
    std::unique_ptr<FakeBrowserWindows> made = std::make_unique<FakeBrowserWindows>();
    // The order of these members matters, because they are initialised as declared. The raw
    // pointer has to be taken before the next line moves ownership into the mirror; placed after
    // it, made.get() would give null. The pointer is good for as long as the mirror keeps the
    // fake.
    FakeBrowserWindows* browser = made.get();
    std::shared_ptr<ExtensionBrowserMirror> mirror = std::make_shared<ExtensionBrowserMirror>(std::move(made), events);
    TabsApi tabs{mirror};
    WindowsApi windows{mirror};
};

// Two limits are tried separately: private access decides which tabs are listed at all, host
// access decides whether a filter on address or title may match. Tab 11 is on a host without a
// grant, so asking for its exact title "Title 11" finds nothing, although the unfiltered query
// lists it. Otherwise an extension could learn a hidden title by guessing.
TEST_F(BrowserWindowsApiTest, QueriesSeePrivateTabsOnlyWithPrivateAccessAndPagesOnlyWithHostAccess) {
    struct Case {
        const char* name;
        json filter;
        const char* record;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"everything", json::object(), kWindowsRecord, {10, 11}},
        {"everything, private access", json::object(), kPrivateRecord, {10, 11, 20}},
        {"active", {{"active", true}}, kWindowsRecord, {10}},
        {"inactive", {{"active", false}}, kWindowsRecord, {11}},
        {"current window", {{"currentWindow", true}}, kWindowsRecord, {10, 11}},
        {"other windows", {{"currentWindow", false}}, kPrivateRecord, {20}},
        {"window by id", {{"windowId", 2}}, kPrivateRecord, {20}},
        {"address pattern on a granted page", {{"url", "http://granted.test/*"}}, kWindowsRecord, {10}},
        {"address pattern on a page without access", {{"url", "http://other.test/*"}}, kWindowsRecord, {}},
        {"title on a page without access", {{"title", "Title 11"}}, kWindowsRecord, {}},
        {"title on a granted page", {{"title", "Title*"}}, kWindowsRecord, {10}},
    };
    for (const auto& c : cases) {
        auto result = tabsCall("query", json::array({c.filter}), c.record);
        // Stops at the first failed call, because the next line reads a value that exists only on
        // success.
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
        EXPECT_EQ(ids(*result), c.expected) << c.name;
    }
    const auto windowsSeen = windowsCall("getAll", json::array({json::object()}));
    EXPECT_EQ(ids(*windowsSeen), std::vector<std::int64_t>{1});
}

// A tab without host access can still be looked up; the answer just lacks its address and title. A
// private tab, by contrast, is refused in words that do not admit it exists.
TEST_F(BrowserWindowsApiTest, TabFieldsAndLookupsFollowAccess) {
    const auto granted = tabsCall("get", json::array({10}));
    EXPECT_EQ((*granted)["url"], "http://granted.test/page");
    const auto other = tabsCall("get", json::array({11}));
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->contains("url"));
    EXPECT_FALSE(other->contains("title"));
    struct Case {
        const char* name;
        const char* method;
        json arguments;
        std::string error;
    };
    // Each entry is a method with its argument list and the exact message expected. The removal
    // names visible tab 10 before hidden tab 20, so that a version removing tabs while still
    // checking the list would be caught.
    const std::vector<Case> refused = {
        {"a private tab", "get", {20}, "No tab with id: 20."},
        {"removing a private tab", "remove", {json::array({10, 20})}, "No tab with id: 20."},
        {"a private window as target", "create", {{{"windowId", 2}}}, "No window with id: 2."},
        {"another scheme", "create", {{{"url", "file:///etc/passwd"}}}, "This URL cannot be opened by an extension."},
        {"script address", "update", {10, {{"url", "javascript:alert(1)"}}}, "This URL cannot be opened by an extension."},
        {"version 2 scripts in a version 3 extension", "executeScript", {11, {{"code", "1"}}},
         "tabs.executeScript is not available in manifest version 3; use the scripting namespace."},
    };
    for (const auto& c : refused) {
        auto result = tabsCall(c.method, c.arguments);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().message, c.error) << c.name;
    }
    EXPECT_TRUE(browser->removedTabs.empty()) << "nothing is removed when one id is refused";
    // The same lookup that was refused above succeeds with private access, which shows that the
    // refusal came from access and not from a tab missing in the picture.
    const auto privateTab = tabsCall("get", json::array({20}), kPrivateRecord);
    EXPECT_TRUE(privateTab.ok());
    // The extension's own page opens in ordinary windows only.
    auto own = tabsCall("create", json::array({{{"url", "options.html"}, {"windowId", 2}}}), kPrivateRecord);
    ASSERT_FALSE(own.ok());
    EXPECT_EQ(own.error().message, "Extension pages cannot open inside this browsing session.");
    // A leading slash means the root of the extension's own files. No window is named, so the tab
    // goes to window 1, the focused one.
    own = tabsCall("create", json::array({{{"url", "/options.html"}}}));
    ASSERT_TRUE(own.ok()) << own.error().message;
    EXPECT_EQ(browser->created.back().url, "webkit-extension://7c1d2e3f-0000-4000-8000-0000000000ab/options.html");
    EXPECT_EQ(browser->created.back().windowId, 1);
}

// Makes several changes at once, announces them once, and compares what each extension hears.
TEST_F(BrowserWindowsApiTest, EventsLeaveOutPrivateWindowsAndUnreadableFields) {
    auto& picture = browser->picture;
    // On a granted host, so only the private flag can keep this tab from the first extension.
    picture.tabs.push_back(tab(21, 2, 1, "http://granted.test/more"));
    picture.tabs.back().incognito = true;
    picture.tabs[1].title = "Changed";  // a page without access: no update for the extension
    picture.tabs[0].loading = true;
    // Focus goes from window 1 to private window 2. An extension that cannot see window 2 is told
    // -1, meaning none of its windows has the focus, while the other one is told 2.
    picture.focusedWindowId = 2;
    browser->changed();
    // The first event argument is either an object with an id, as for a created tab, or the bare
    // id, as for an update or a focus change; both are reduced to "name id". The recorded events
    // are captured by reference, so the lambda can be used again after they are cleared.
    auto eventsFor = [&](const char* record) {
        std::vector<std::string> out;
        for (const auto& event : events.events)
            if (event.recordId == record) out.push_back(event.name + " " + (event.arguments[0].is_object() ? event.arguments[0]["id"] : event.arguments[0]).dump());
        return out;
    };
    EXPECT_EQ(eventsFor(kWindowsRecord), (std::vector<std::string>{"tabs.onUpdated 10", "windows.onFocusChanged -1"}));
    const auto full = eventsFor(kPrivateRecord);
    // Looks only for these two entries, since this extension also hears of the other changes.
    EXPECT_NE(std::find(full.begin(), full.end(), "windows.onFocusChanged 2"), full.end());
    EXPECT_NE(std::find(full.begin(), full.end(), "tabs.onCreated 21"), full.end());
    // Focus moving between windows the extension cannot see is not news to it.
    events.events.clear();
    // Focus now goes from private window 2 to private window 3. For the first extension that is -1
    // before and -1 after, so it must hear nothing.
    picture.windows.push_back(window(3, true));
    picture.tabs.push_back(tab(30, 3, 0, "http://granted.test/", true));
    picture.tabs.back().incognito = true;
    picture.focusedWindowId = 3;
    browser->changed();
    EXPECT_TRUE(eventsFor(kWindowsRecord).empty());
}

// A request for a private window, for more than one page or for an existing tab is refused
// outright instead of being partly honoured. Closing depends on who opened the window, not on who
// can see it.
TEST_F(BrowserWindowsApiTest, WindowsOpenOnePageAndCloseOnlyTheirOwn) {
    struct Case {
        const char* name;
        json data;
        std::string error;
    };
    const std::vector<Case> refused = {
        {"private", {{"incognito", true}}, "Extensions cannot open private windows."},
        {"two pages", {{"url", {"http://a.test/", "http://b.test/"}}}, "A new window can open only one new page."},
        {"an existing tab", {{"tabId", 10}}, "A new window can open only one new page."},
        {"another scheme", {{"url", "file:///"}}, "This URL cannot be opened by an extension."},
    };
    for (const auto& c : refused) {
        auto result = windowsCall("create", json::array({c.data}));
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().message, c.error) << c.name;
    }
    auto made = windowsCall("create", json::array({{{"url", "http://granted.test/new"}}}));
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ((*made)["tabs"].size(), 1u);
    // Window 1 was in the picture from the start, so no extension counts as having opened it.
    auto notOurs = windowsCall("remove", json::array({1}));
    ASSERT_FALSE(notOurs.ok());
    EXPECT_EQ(notOurs.error().message, "An extension can close only a window it opened.");
    // The other extension may see this ordinary window but did not open it. Its refused attempt
    // must also leave the record of the opener intact, or the next call would fail.
    auto byAnother = windowsCall("remove", json::array({(*made)["id"]}), kPrivateRecord);
    EXPECT_FALSE(byAnother.ok());
    EXPECT_TRUE(windowsCall("remove", json::array({(*made)["id"]})).ok());
    // Exactly one id is expected, which proves that neither refused removal reached the browser.
    EXPECT_EQ(browser->removedWindows, std::vector<std::int64_t>{(*made)["id"].get<std::int64_t>()});
}

// Relative and rooted paths are both joined to the base without a doubled slash, and an address
// already under the base is returned as it is. The scheme is recognised in any case, yet the text
// is passed on unchanged, and an empty address stays empty. Another extension's page is refused
// like a foreign scheme.
TEST(ExtensionOpenableURL, WebPagesBlankAndOwnPagesOnly) {
    const std::string base = "webkit-extension://abc/";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://example.test/", "https://example.test/"},
        {"HTTP://example.test/", "HTTP://example.test/"},
        {"about:blank", "about:blank"},
        {"", ""},
        {"page.html?x=1", "webkit-extension://abc/page.html?x=1"},
        {"/dir/page.html", "webkit-extension://abc/dir/page.html"},
        {"webkit-extension://abc/page.html", "webkit-extension://abc/page.html"},
        {"webkit-extension://other/page.html", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"about:config", std::nullopt},
    };
    for (const auto& [requested, expected] : cases) {
        auto result = api::extensionOpenableURL(requested, base);
        // On an unexpected refusal the error message takes the place of the address, so the
        // failure shows the reason and no missing value is read.
        if (expected) EXPECT_EQ(result.ok() ? *result : result.error().message, *expected) << requested;
        else EXPECT_FALSE(result.ok()) << requested;
    }
}

}  // namespace
}  // namespace quenmar
