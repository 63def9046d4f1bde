/*
 * Tests the offline copy of an app's entry page, from the decision to capture it to the decision
 * to show it. A copy is taken when the page on show is the entry address of an app that asks for
 * one, and is stored in the app's folder together with that address. When a load fails with a
 * suitable code, the copy may be shown in place of the page. The history then remembers which list
 * items show the copy, since the live page has the same address.
 */
#include "workspace/OfflineCopy.h"

#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "data/SettingsAddressResolver.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"
#include "unit/data/ItemAddressFixture.h"

namespace quenmar {
namespace {
using namespace offline_copy;

class OfflineCopyTest : public test::ItemAddressFixture {
protected:
    // Builds an item whose content is the text a user would have typed, so the address resolver
    // takes part in the tests.
    static QMItemRef app(const std::string& content, bool cacheOffline = true) {
        auto item = std::make_shared<QMItem>("AAAAAAAA-0000-4000-8000-000000000000", "url", content);
        item->cacheOffline = cacheOffline;
        return item;
    }
};

TEST_F(OfflineCopyTest, EntryPageMatch) {
    const auto entry = *Url::parse("http://mail.example.com/inbox?x=1");
    struct Case {
        const char* page;
        bool matches;
    } cases[] = {
        {"http://mail.example.com/inbox?x=1", true},
        {"https://mail.example.com/inbox?x=1", true},  // upgraded to https
        {"http://mail.example.com/inbox?x=2", false},
        {"http://mail.example.com/other?x=1", false},
        {"http://www.example.com/inbox?x=1", false},
        {"http://mail.example.com:8080/inbox?x=1", false},
        {"http://mail.example.com/inbox", false},
    };
    // Host, port, path and query must all agree. The scheme may differ in one direction only, from
    // an http entry to an https page.
    for (const auto& c : cases) EXPECT_EQ(matchesEntryPage(*Url::parse(c.page), entry), c.matches) << c.page;
    // An empty path counts as "/"; an https entry is not shown over http.
    EXPECT_TRUE(matchesEntryPage(*Url::parse("https://example.com"), *Url::parse("https://example.com/")));
    EXPECT_FALSE(matchesEntryPage(*Url::parse("http://example.com/"), *Url::parse("https://example.com/")));
}

TEST_F(OfflineCopyTest, CaptureOnlyTheEntryPageOfAnAppThatAsksForIt) {
    // This input meets every condition for a capture. The cases below spoil one of them each.
    CaptureInput input{true, false, app("https://mail.example.com/"), false, true, Url::parse("https://mail.example.com/")};
    ASSERT_TRUE(captureEntry(input));
    EXPECT_EQ(captureEntry(input)->str(), "https://mail.example.com/");
    // Applies one change to a copy of the input and reports whether an entry is still found, so
    // the cases cannot affect each other.
    auto without = [&](auto change) {
        auto copy = input;
        change(copy);
        return captureEntry(copy).has_value();
    };
    EXPECT_FALSE(without([](CaptureInput& i) { i.isAppWindow = false; }));
    EXPECT_FALSE(without([](CaptureInput& i) { i.isPopup = true; }));
    EXPECT_FALSE(without([](CaptureInput& i) { i.item = app("https://mail.example.com/", false); }));
    EXPECT_FALSE(without([](CaptureInput& i) { i.item = nullptr; }));
    EXPECT_FALSE(without([](CaptureInput& i) { i.showingCopy = true; }));
    EXPECT_FALSE(without([](CaptureInput& i) { i.canCacheCurrentDocument = false; }));  // a 500, say
    EXPECT_FALSE(without([](CaptureInput& i) { i.page = Url::parse("https://mail.example.com/settings"); }));
    EXPECT_FALSE(without([](CaptureInput& i) { i.item = app("two words"); }));  // a search has no entry address
    // A typed entry without a scheme resolves to https.
    EXPECT_TRUE(without([](CaptureInput& i) { i.item = app("mail.example.com"); }));
}

TEST_F(OfflineCopyTest, OnlyAnUnreachableNetworkShowsTheCopy) {
    const auto item = app("https://mail.example.com/");
    // These four codes qualify for the copy. Other failures, and 0, have to appear as what they
    // are.
    for (int code : {-1009, -1004, -1003, -1001}) EXPECT_TRUE(mayShowCopy(true, false, item, false, code)) << code;
    for (int code : {-1200, -1202, -1005, 0}) EXPECT_FALSE(mayShowCopy(true, false, item, false, code)) << code;
    // Each of these calls changes one argument and keeps the qualifying code -1009, which shows
    // that each condition can hold the copy back by itself.
    EXPECT_FALSE(mayShowCopy(true, true, item, false, -1009));
    EXPECT_FALSE(mayShowCopy(false, false, item, false, -1009));
    EXPECT_FALSE(mayShowCopy(true, false, item, true, -1009));
    EXPECT_FALSE(mayShowCopy(true, false, app("https://mail.example.com/", false), false, -1009));
}

TEST_F(OfflineCopyTest, SnapshotIsKeptPerEntryAddressAndSurvivesAFailedWrite) {
    auto& files = FileOperations::system();
    const auto folder = dir.file("Mail.app");
    ASSERT_TRUE(files.createDirectories(folder));
    const auto entry = *Url::parse("https://mail.example.com/");
    EXPECT_FALSE(loadSnapshot(files, folder, entry)) << "no file yet";
    // The page's final address differs from the entry by its query. Both are stored, and the
    // lookup goes by the entry address.
    ASSERT_TRUE(saveSnapshot(files, folder, {"<html>one</html>", *Url::parse("https://mail.example.com/?s=1"), entry}));
    const auto json = nlohmann::json::parse(test::readText(snapshotPath(folder)));
    EXPECT_EQ(json["html"], "<html>one</html>");
    EXPECT_EQ(json["url"], "https://mail.example.com/?s=1");
    EXPECT_EQ(json["entryURL"], "https://mail.example.com/");

    auto loaded = loadSnapshot(files, folder, entry);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->html, "<html>one</html>");
    EXPECT_FALSE(loadSnapshot(files, folder, *Url::parse("https://other.example.com/"))) << "made for another entry";

    test::FaultyFileOperations faulty;
    // The failure is placed at the rename. For the first text to survive, the new one must be
    // written elsewhere and moved into place as the last step.
    faulty.failNext(test::FaultyFileOperations::Operation::rename, "snapshot", 1, false);
    EXPECT_FALSE(saveSnapshot(faulty, folder, {"<html>two</html>", entry, entry}));
    EXPECT_EQ(loadSnapshot(files, folder, entry)->html, "<html>one</html>");

    // The file is valid JSON, but its html is a number and the addresses are absent, so it must
    // load as no snapshot instead of throwing.
    test::writeText(snapshotPath(folder), "{\"html\": 3}");
    EXPECT_FALSE(loadSnapshot(files, folder, entry));
}

TEST_F(OfflineCopyTest, HistoryFollowsTheItemsThatShowTheCopy) {
    // Just the addresses of these integers are used, as identities for entries of the back and
    // forward list; their values play no part.
    int live = 0, copy = 0, later = 0;
    std::vector<const void*> list;
    // Captures the list by reference, so each new assignment to it below is seen by the next call.
    auto contains = [&](const void* item) { return std::find(list.begin(), list.end(), item) != list.end(); };
    History history;
    list = {&live};
    history.loadFinished(&live, "https://mail.example.com/", contains);
    EXPECT_FALSE(history.showingCopy());

    // The state switches as soon as the copy starts loading. The next finished load then ties it
    // to its list item.
    history.copyLoadStarted("https://mail.example.com/");
    EXPECT_TRUE(history.showingCopy());
    list = {&live, &copy};
    history.loadFinished(&copy, "https://mail.example.com/", contains);
    EXPECT_TRUE(history.showingCopy());

    // The address is the same as the copy's, so the item's identity alone tells the two apart.
    history.loadFinished(&live, "https://mail.example.com/", contains);  // back to the live page
    EXPECT_FALSE(history.showingCopy());
    history.loadFinished(&copy, "https://mail.example.com/", contains);  // forward to the copy again
    EXPECT_TRUE(history.showingCopy());
    history.addressLoaded();  // the user loads an address: a failure of it may show the copy again
    EXPECT_FALSE(history.showingCopy());

    list = {&live, &later};  // a new page dropped the copy's item from the list
    history.loadFinished(&later, "https://mail.example.com/next", contains);
    EXPECT_FALSE(history.showingCopy());
    // Items that have left the list are forgotten when a load finishes. Otherwise a later item at
    // a reused address could be taken for the copy.
    EXPECT_TRUE(history.items().empty());
}

}  // namespace
}  // namespace quenmar
