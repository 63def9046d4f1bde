/*
 * Runs the session, pin and history stores against real files in temporary folders and compares
 * both the decoded values and the exact text left on disk. Loads answer on two levels: a result
 * that fails when the store cannot be read at all, and inside it a value that may be empty because
 * nothing usable was stored. Text that cannot be decoded belongs to the second level and is set
 * aside under another name, so later saves can go on. The last test covers the first level, where
 * a failed load turns into an empty display.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include "data/BrowserSession.h"
#include "data/HistoryStore.h"
#include "data/PinnedSites.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using test::readText;
using test::TempDir;
using test::writeText;

// The address is pasted in without JSON escaping, so it must not contain quotes or backslashes.
std::string tab(const std::string& url) { return R"({"url":")" + url + R"("})"; }

struct CleanCase {
    const char* name;
    std::string version;  // JSON text after "version": or "" for none
    std::vector<std::string> urls;
    // Position in the stored order; it may lie outside the list.
    int selectedIndex;
    std::vector<std::string> expectedUrls;  // empty: the session has nothing to restore
    // Position among the tabs left after cleaning and reordering; not looked at when no session is
    // expected.
    int expectedIndex;
};

TEST(BrowserSession, ReadingCleansAndReordersOlderSessions) {
    const std::string a = "https://a.example/", b = "https://b.example/", c = "https://c.example/";
    // Files without a version or with version 1 hold their tabs in the opposite order, so the
    // selection is mirrored along with them: index 0 of three becomes 3 - 1 - 0 = 2. An index of
    // -3 counts as 0, which also mirrors to 2. When the selected tab is dropped, as the middle one
    // of three is, its index 1 passes to the third tab, which has moved up to that place.
    const std::vector<CleanCase> cases = {
        {"current order kept", "2", {a, b, c}, 1, {a, b, c}, 1},
        {"no version is reversed", "", {a, b, c}, 1, {c, b, a}, 1},
        {"version 1 is reversed", "1", {a, b, c}, 0, {c, b, a}, 2},
        {"negative index clamps to first", "2", {a, b, c}, -3, {a, b, c}, 0},
        {"large index clamps to last", "2", {a, b, c}, 99, {a, b, c}, 2},
        {"clamped then mirrored", "", {a, b, c}, -3, {c, b, a}, 2},
        {"upper-case scheme stays", "2", {"HTTPS://up.example/", "about:blank"}, 0, {"https://up.example/"}, 0},
        {"dropped selection moves to the nearest kept tab", "2", {a, "about:blank", c}, 1, {a, c}, 1},
        {"dropped first selection", "2", {"about:blank", b}, 0, {b}, 0},
        {"window without savable tabs disappears", "2", {"about:blank", "data:text/plain,x"}, 0, {}, 0},
        {"window without tabs disappears", "2", {}, 0, {}, 0},
        {"an extension's page stays", "2", {"webkit-extension://0a1b2c3d-0000-4000-8000-000000000001/options.html", b}, 0,
         {"webkit-extension://0a1b2c3d-0000-4000-8000-000000000001/options.html", b}, 0},
    };
    // Inside the loop, c is the case and hides the address string of the same name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string tabs;
        for (const auto& url : c.urls) tabs += (tabs.empty() ? "" : ",") + tab(url);
        // The extra key "unknown" shows that keys the reader does not know are ignored. The
        // version key is left out entirely when the case has none, since absence is itself one of
        // the inputs.
        writeText(dir.file("session.json"), R"({"windows":[{"tabs":[)" + tabs + R"(],"selectedIndex":)" + std::to_string(c.selectedIndex) +
                                                R"(,"frame":"{{1, 2}, {300, 400}}","unknown":1}])" +
                                                (c.version.empty() ? "" : ",\"version\":" + c.version) + "}");
        const auto read = loadBrowserSession(dir.path());
        ASSERT_TRUE(read.ok());
        const auto& session = *read;
        if (c.expectedUrls.empty()) {
            // Nothing to restore is a successful read with an empty value, not a failure.
            EXPECT_FALSE(session);
            continue;
        }
        ASSERT_TRUE(session);
        // Older files are converted while reading, so the session reports 2 whatever the file
        // said.
        EXPECT_EQ(session->version, 2);
        ASSERT_EQ(session->windows.size(), 1u);
        const auto& window = session->windows[0];
        std::vector<std::string> urls;
        // The text comes from the parsed address, which is why an upper-case scheme is expected
        // back in lower case.
        for (const auto& t : window.tabs) urls.push_back(t.url.str());
        EXPECT_EQ(urls, c.expectedUrls);
        EXPECT_EQ(window.selectedIndex, c.expectedIndex);
        EXPECT_EQ(window.frame, "{{1, 2}, {300, 400}}");
        EXPECT_FALSE(window.selectsEmptyTab);
        EXPECT_FALSE(window.state) << "files without a window state hold ordinary windows";
    }
}

TEST(BrowserSession, CurrentSessionRoundTripsByteForByte) {
    TempDir dir;
    // The text must match the encoder exactly: key order, unescaped slashes, the raw ü and the
    // fraction in the frame. Optional keys that are absent must stay absent, and
    // "isUnloaded":false must not be folded into a missing key.
    const std::string stored =
        R"({"windows":[{"tabs":[{"url":"https://a.example/x?y=1#z","title":"A \"quoted\" title ü","pinnedSiteID":"0E5C4F40-8D3A-4C4B-9A0B-3C2D1E0F9A8B","isUnloaded":true},)"
        R"({"url":"file:///tmp/page.html"}],"selectedIndex":1,"frame":"{{10, 20.5}, {800, 600}}","selectsEmptyTab":true,"state":"maximized"},)"
        R"({"tabs":[{"url":"http://b.example/","isUnloaded":false}],"selectedIndex":0,"state":"fullScreen"},)"
        R"({"tabs":[{"url":"http://c.example/","isUnloaded":false}],"selectedIndex":0}],"version":2})";
    writeText(dir.file("session.json"), stored);
    const auto session = loadBrowserSession(dir.path()).value();
    ASSERT_TRUE(session);
    EXPECT_EQ(encodeStored(*session), stored);
    EXPECT_EQ(session->windows[0].state, BrowserWindowState::maximized);
    EXPECT_EQ(session->windows[1].state, BrowserWindowState::fullScreen);
    EXPECT_FALSE(session->windows[2].state);

    // Writing the same session again changes nothing; a different one is written with version 2.
    auto written = writeBrowserSession(dir.path(), *session);
    ASSERT_TRUE(written.ok());
    // False means that the write was skipped because the stored session is already the same.
    EXPECT_FALSE(*written);
    EXPECT_EQ(readText(dir.file("session.json")), stored);
    auto changed = *session;
    changed.windows.pop_back();
    ASSERT_TRUE(writeBrowserSession(dir.path(), changed).ok());
    EXPECT_EQ(readText(dir.file("session.json")), encodeStored(changed));
    // The backup holds the new session, not the one it replaced.
    EXPECT_EQ(readText(dir.file("session.backup.json")), encodeStored(changed));
}

TEST(BrowserSession, AWindowStateThisVersionDoesNotKnowReadsAsAnOrdinaryWindow) {
    // An unknown name and a value of the wrong JSON type are treated alike: only the state is
    // lost, while the window and its frame survive.
    for (const std::string state : {R"("minimized")", R"(true)", R"("")"}) {
        SCOPED_TRACE(state);
        TempDir dir;
        writeText(dir.file("session.json"),
                  R"({"windows":[{"tabs":[{"url":"https://a.example/"}],"selectedIndex":0,"frame":"{{1, 2}, {300, 400}}","state":)" + state + "}],\"version\":2}");
        const auto read = loadBrowserSession(dir.path());
        ASSERT_TRUE(read.ok());
        ASSERT_TRUE(*read);
        EXPECT_FALSE((*read)->windows.at(0).state);
        EXPECT_EQ((*read)->windows.at(0).frame, "{{1, 2}, {300, 400}}");
    }
}

TEST(BrowserSession, MissingRequiredKeysMakeTheFileUndecodable) {
    // In turn: a tab without an address, a window without a selected index, a pinned site ID that
    // is not a UUID, and a session without windows. The third also lacks a version, but that alone
    // is allowed and is not why it fails.
    for (const std::string bad : {R"({"windows":[{"tabs":[{"title":"x"}],"selectedIndex":0}],"version":2})",
                                  R"({"windows":[{"tabs":[{"url":"https://a.example/"}]}],"version":2})",
                                  R"({"windows":[{"tabs":[{"url":"https://a.example/","pinnedSiteID":"nope"}],"selectedIndex":0}]})",
                                  R"({"version":2})"}) {
        SCOPED_TRACE(bad);
        TempDir dir;
        writeText(dir.file("session.json"), bad);
        const auto read = loadBrowserSession(dir.path());
        ASSERT_TRUE(read.ok());
        EXPECT_FALSE(*read);
        // Kept aside, so that the next session is saved in its place.
        EXPECT_EQ(readText(dir.file("session.unreadable.json")), bad);
    }
}

TEST(PinnedSites, AnswersAreCleanedButStoredPinsStay) {
    TempDir dir;
    const std::string id = "11111111-2222-4333-8444-555555555555";
    const std::string other = "AAAAAAAA-2222-4333-8444-555555555555";
    // Of five pins only "A" and "F" are answered. "Dup" repeats the first ID and "Blank" has an
    // address that cannot be kept. "Late" has a good address but shares its ID with "Blank", so an
    // ID counts as taken even when the pin that took it is dropped.
    const std::string stored = R"([{"id":")" + id + R"(","url":"https://a.example/","title":"A"},)" +
                               R"({"id":")" + id + R"(","url":"https://dup.example/","title":"Dup"},)" +
                               R"({"id":")" + other + R"(","url":"about:blank","title":"Blank"},)" +
                               R"({"id":")" + other + R"(","url":"HTTPS://late.example/","title":"Late"},)" +
                               R"({"id":"BBBBBBBB-2222-4333-8444-555555555555","url":"File:///tmp/x","title":"F","extra":1}])";
    writeText(dir.file("pins.json"), stored);
    const auto pins = loadPinnedSites(dir.path()).value();
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].title, "A");
    EXPECT_EQ(pins[1].title, "F");

    std::size_t seen = 0;
    // The callback gets all five stored pins, uncleaned, so that an update cannot silently lose
    // the hidden ones. Returning false means nothing is saved, while the returned list is still
    // the cleaned one.
    auto unchanged = updatePinnedSites(dir.path(), [&](std::vector<PinnedSite>& all) {
        seen = all.size();
        return false;
    });
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(seen, 5u);
    EXPECT_EQ(unchanged->size(), 2u);
    EXPECT_EQ(readText(dir.file("pins.json")), stored);
}

TEST(PinnedSites, UpdatesCreateTheStoreAndStartAnewOverAnUnreadableOne) {
    TempDir dir;
    auto added = updatePinnedSites(dir.path(), [](std::vector<PinnedSite>& pins) {
        // The ID is given in lower case and must be written in upper case.
        pins.push_back({"0e5c4f40-8d3a-4c4b-9a0b-3c2d1e0f9a8b", *Url::parse("https://a.example/"), "A"});
        return true;
    });
    ASSERT_TRUE(added);
    ASSERT_EQ(added->size(), 1u);
    EXPECT_EQ(readText(dir.file("pins.json")), R"([{"id":"0E5C4F40-8D3A-4C4B-9A0B-3C2D1E0F9A8B","url":"https://a.example/","title":"A"}])");
    EXPECT_EQ(readText(dir.file("pins.backup.json")), readText(dir.file("pins.json")));

    const std::string noTitle = R"([{"id":"0E5C4F40-8D3A-4C4B-9A0B-3C2D1E0F9A8B","url":"https://a.example/"}])";
    writeText(dir.file("pins.json"), noTitle);
    // Main file and backup are both made undecodable, so there is no good copy to fall back on.
    writeText(dir.file("pins.backup.json"), noTitle);
    // An undecodable store reads as an empty list rather than as a failure, which lets the next
    // update start from nothing.
    EXPECT_TRUE(loadPinnedSites(dir.path()).value().empty());
    EXPECT_EQ(readText(dir.file("pins.unreadable.json")), noTitle);
    // Pins made afterwards are saved (they used to be refused for good).
    auto again = updatePinnedSites(dir.path(), [](std::vector<PinnedSite>& pins) {
        pins.push_back({"0e5c4f40-8d3a-4c4b-9a0b-3c2d1e0f9a8b", *Url::parse("https://b.example/"), "B"});
        return true;
    });
    ASSERT_TRUE(again);
    EXPECT_EQ(loadPinnedSites(dir.path()).value().size(), 1u);
    EXPECT_EQ(readText(dir.file("pins.backup.json")), readText(dir.file("pins.json")));
}

// A data folder that cannot hold the stores (a file stands in its place) fails their loads instead of
// reading as empty; the windows then show nothing and the file is left alone.
TEST(StoreLoads, ADataFolderThatIsAFileFailsTheLoadsAndWindowsShowNothing) {
    TempDir dir;
    // A regular file takes the folder's path, so no store file can be opened beneath it.
    const auto folder = dir.file("Data");
    writeText(folder, "not a folder");

    const auto session = loadBrowserSession(folder);
    EXPECT_FALSE(session.ok());
    const auto pins = loadPinnedSites(folder);
    EXPECT_FALSE(pins.ok());
    PinnedSitesStore store(folder, FileOperations::system());
    const auto shared = store.pins();
    ASSERT_FALSE(shared.ok());
    // The failure stays visible in the result; only this conversion for display turns it into an
    // empty list.
    EXPECT_TRUE(pinsOrNone(shared).empty());
    EXPECT_FALSE(store.pins().ok());  // tried again, and failing again

    const HistoryStore history(folder);
    const auto read = history.load();
    ASSERT_FALSE(read.ok());
    // The optional tells a callback that never ran from one that ran with a failed result.
    std::optional<Result<HistorySnapshot>> answer;
    history.loadInBackground([&](Result<HistorySnapshot> value) { answer = std::move(value); });
    // The flush comes before the loop because the loop does not block: it handles what is ready on
    // the default main context and stops, so an answer arriving later would be missed.
    history.flush();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    // A failed load still gives a snapshot to show, present but empty, so both are checked.
    const auto shown = SystemService::historyOrEmpty(*answer);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->empty());

    EXPECT_EQ(readText(folder), "not a folder");
}

}  // namespace
}  // namespace quenmar
