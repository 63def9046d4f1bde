/*
 * Covers stored history items and the HistoryStore that edits, writes and shares them. The first
 * tests check an item's JSON form, its identity and the rules for visiting and pruning on plain
 * lists. The rest use a store on a temporary directory: edits are queued, written together after a
 * delay or at once by a flush or a read, and then appear in cached() and as a notice from the main
 * loop. Tests therefore land their edits before they look at results. Those about timing pass a
 * manual scheduler, so that the delay ends when they advance it, and count writes through the file
 * operations.
 */
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <future>

#include <glib.h>
#include <gtest/gtest.h>

#include "data/HistoryStore.h"
#include "data/ProtectedFile.h"
#include "data/QMItem.h"
#include "foundation/JsonConventions.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::readText;
using test::TempDir;
using test::writeText;

// Without a visit date the field stays unset, which differs from a date of 0: undated entries have
// rules of their own in clearing and loading.
QMItemRef urlItem(const std::string& uuid, const std::string& content, std::optional<double> visited = std::nullopt) {
    auto item = std::make_shared<QMItem>(uuid, "url", content);
    if (visited) item->lastVisitedAt = fromReferenceSeconds(*visited);
    return item;
}

// Lets the store's queued changes land and their answers run on the main loop.
void flushAndLand(const HistoryStore& store) {
    store.flush();
    // A pass that does not block returns FALSE once nothing was ready, which ends the loop instead
    // of waiting for events.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

std::vector<std::string> uuids(const HistoryList& list) {
    std::vector<std::string> result;
    for (const auto& item : list) result.push_back(item->uuid());
    return result;
}

std::vector<std::string> uuids(const Result<HistoryList>& read) {
    EXPECT_TRUE(read.ok()) << read.error().message;
    // A failed read has already been recorded as a test failure; the empty result avoids taking a
    // value that is not there, and the comparison then fails too.
    return read ? uuids(*read) : std::vector<std::string>{};
}

TEST(QMItem, CodingKeepsOnlyPresentFieldsAndRejectsBadDocuments) {
    // A null for an optional field reads as absent and an unknown key is ignored, so neither comes
    // back when the item is encoded.
    auto minimal = decodeStored<QMItemRef>(R"({"uuid":"U","type":"url","content":"x","alwaysOnTop":null,"extra":[1]})");
    ASSERT_TRUE(minimal.ok());
    EXPECT_FALSE((*minimal)->alwaysOnTop);
    EXPECT_EQ(encodeStored(*minimal), R"({"uuid":"U","type":"url","content":"x"})");

    // The false in cacheOffline must be written back, since a field that is present and false is
    // not the same as one left out. The date 0 likewise has to survive as a date.
    auto full = decodeStored<QMItemRef>(
        R"({"uuid":"U","type":"url","content":"https://a.example/","title":"T","lastVisitedAt":0,"alwaysOnTop":true,)"
        R"("windowStyle":"smallWithAddress","cacheOffline":false,"isolatedCookies":true,"dataStoreID":"D"})");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ((*full)->lastVisitedAt, fromReferenceSeconds(0));
    EXPECT_EQ(toReferenceSeconds(*(*full)->lastVisitedAt), 0);
    EXPECT_EQ((*full)->windowStyle, QMWindowStyle::smallWithAddress);
    EXPECT_EQ(encodeStored(*full),
              R"({"uuid":"U","type":"url","content":"https://a.example/","title":"T","lastVisitedAt":0,"alwaysOnTop":true,)"
              R"("windowStyle":"smallWithAddress","cacheOffline":false,"isolatedCookies":true,"dataStoreID":"D"})");

    // In turn: content missing, content null, an unknown window style, a number where a bool
    // belongs, and text where a date belongs. Null is accepted for an optional field but not for a
    // required one.
    for (const std::string bad : {R"({"uuid":"U","type":"url"})", R"({"uuid":"U","type":"url","content":null})",
                                  R"({"uuid":"U","type":"url","content":"x","windowStyle":"huge"})",
                                  R"({"uuid":"U","type":"url","content":"x","alwaysOnTop":1})",
                                  R"({"uuid":"U","type":"url","content":"x","lastVisitedAt":"yesterday"})"}) {
        EXPECT_FALSE(decodeStored<QMItemRef>(bad).ok()) << bad;
    }
    // A date far beyond what the clock can hold reads as a far-off date, not as garbage.
    auto far = decodeStored<QMItemRef>(R"({"uuid":"U","type":"url","content":"x","lastVisitedAt":1e300})");
    ASSERT_TRUE(far.ok());
    EXPECT_GT(*(*far)->lastVisitedAt, fromReferenceSeconds(7e9));

    // One bad item fails the list that holds it.
    EXPECT_FALSE(decodeStored<HistoryList>(R"([{"uuid":"A","type":"url","content":"x"},{"uuid":"B"}])").ok());
}

TEST(QMItem, FractionalVisitDatesRoundTrip) {
    // The comparison is on the encoded text, so the date must neither lose digits nor gain any on
    // its way through the clock type.
    const std::string text = R"([{"uuid":"U","type":"url","content":"x","lastVisitedAt":787654321.123456}])";
    auto list = decodeStored<HistoryList>(text);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(encodeStored(*list), text);
}

TEST(QMItem, SameEntryAndHistoryKey) {
    const auto a = urlItem("1", "https://a.example/");
    EXPECT_TRUE(a->isSameEntry(*urlItem("2", "https://a.example/")));
    // The shared uuid is enough although type and content both differ; in the next line the text
    // agrees but neither uuid nor type does.
    EXPECT_TRUE(a->isSameEntry(QMItem("1", "file", "/tmp/x")));
    EXPECT_FALSE(a->isSameEntry(QMItem("2", "file", "https://a.example/")));
    EXPECT_EQ(QMItem("1", "url", "").urlString(), "");

    // The key is the address under which history can find an entry. Files, about:blank and words
    // that do not resolve to an address have none, so removing by address cannot reach them.
    EXPECT_EQ(a->historyKey(), "https://a.example/");
    EXPECT_FALSE(QMItem("1", "file", "/tmp/x").historyKey());
    EXPECT_FALSE(QMItem("1", "url", "about:blank").historyKey());
    EXPECT_FALSE(QMItem("1", "url", "just words").historyKey());
}

TEST(QMItem, InstalledResolverDecidesTheAddress) {
    setItemAddressResolver([](const std::string& text) -> std::optional<std::string> {
        if (text.find("://") == std::string::npos) return "https://search.example/?q=" + text;
        return text;
    });
    EXPECT_EQ(QMItem("1", "url", "cats").urlString(), "https://search.example/?q=cats");
    // With a resolver installed, typed words do get a key, namely the search address they lead to.
    EXPECT_EQ(QMItem("1", "url", "cats").historyKey(), "https://search.example/?q=cats");
    // Back to the state without a resolver, in which the text stands as its own address; the
    // setting is global and would reach other tests.
    setItemAddressResolver(nullptr);
    EXPECT_EQ(QMItem("1", "url", "cats").urlString(), "cats");
}

TEST(QMItem, ClearingPredicate) {
    // The cutoff is exclusive: a visit at 50 counts as before it, one at exactly 100 does not. An
    // undated entry counts when there is no cutoff at all, and a file in neither case.
    const Date cutoff = fromReferenceSeconds(100);
    EXPECT_TRUE(urlItem("1", "https://a.example/", 50)->isHistoryEntry(cutoff));
    EXPECT_FALSE(urlItem("1", "https://a.example/", 100)->isHistoryEntry(cutoff));
    EXPECT_FALSE(urlItem("1", "https://a.example/")->isHistoryEntry(cutoff));
    EXPECT_TRUE(urlItem("1", "https://a.example/")->isHistoryEntry(std::nullopt));
    EXPECT_FALSE(QMItem("1", "file", "/x").isHistoryEntry(std::nullopt));
}

TEST(History, VisitsReplaceOlderEntriesAndPruneOnlyPastTheLimit) {
    const Date now = fromReferenceSeconds(10'000'000);
    // The age limit is 5,184,000 seconds, or 60 days. Before a now of 10,000,000 that puts the
    // edge at 4,816,000 and this date one second beyond it.
    const double old = 10'000'000 - 5'184'000 - 1;
    const double edge = 10'000'000 - 5'184'000;

    // Same uuid, same address, and (kept) a file whose text reads like the address.
    HistoryList list{urlItem("X", "https://x.example/", 5), urlItem("SHARED", "https://other.example/", 6),
                     urlItem("Y", "https://a.example/", 7), std::make_shared<QMItem>("F", "file", "https://a.example/")};
    auto visit = urlItem("SHARED", "https://a.example/");
    visit->title = "New";
    // The visit takes out two entries, SHARED by its uuid and Y by its address, and goes in front,
    // so four entries become three. F has the same text but is a file, and stays.
    EXPECT_TRUE(SystemService::insertVisit(visit, list, now));
    EXPECT_EQ(uuids(list), (std::vector<std::string>{"SHARED", "X", "F"}));
    EXPECT_EQ(list[0]->lastVisitedAt, now);
    EXPECT_EQ(list[0]->title, "New");

    HistoryList full;
    // 998 recent pages with OLD, EDGE and FILE make 1001 entries, one more than the number at
    // which pruning starts.
    for (int i = 0; i < 998; ++i) full.push_back(urlItem("R" + std::to_string(i), "https://r" + std::to_string(i) + ".example/", 9'999'999));
    full.push_back(urlItem("OLD", "https://old.example/", old));
    full.push_back(urlItem("EDGE", "https://edge.example/", edge));
    full.push_back(std::make_shared<QMItem>("FILE", "file", "/tmp/old.html"));
    // As old as OLD, but a file: pruning must pass it over even when the list is too long.
    full.back()->lastVisitedAt = fromReferenceSeconds(old);
    EXPECT_EQ(SystemService::pruneHistory(full, now).size(), 1000u);  // 1001 entries: only OLD goes
    // Pruning returned its result and left this list at 1001, so taking FILE off gives exactly
    // 1000 with OLD still in it.
    full.pop_back();
    EXPECT_EQ(SystemService::pruneHistory(full, now).size(), 1000u);  // exactly 1000 is left alone

    full.push_back(std::make_shared<QMItem>("FILE", "file", "/tmp/old.html"));
    full.back()->lastVisitedAt = fromReferenceSeconds(old);
    // The visit makes 1002 entries and pruning then drops OLD, leaving 1001. The list may stay
    // above 1000, since entries that are recent enough or files are kept.
    ASSERT_TRUE(SystemService::insertVisit(urlItem("NEW", "https://new.example/"), full, now));
    const auto kept = uuids(full);
    EXPECT_EQ(kept.size(), 1001u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "OLD"), 0);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "EDGE"), 1);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "FILE"), 1);
}

TEST(History, StoreOperationsWriteAndNotifyOnlyOnChange) {
    TempDir dir;
    ManualScheduler clock;
    NotificationCenter center;
    int notifications = 0;
    auto token = center.addObserver(kSystemServiceHistoryDidChange, [&](const Notification&) { ++notifications; });
    const HistoryStore store(dir.path(), FileOperations::system(), clock, center);

    store.update([&](HistoryList& list) { return store.insertVisit(urlItem("A", "https://a.example/page"), list); });
    flushAndLand(store);
    store.update([&](HistoryList& list) { return store.insertVisit(std::make_shared<QMItem>("F", "file", "/tmp/f.html"), list); });
    flushAndLand(store);
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(uuids(store.load()), (std::vector<std::string>{"F", "A"}));

    const auto url = *Url::parse("https://a.example/page");
    // A title of nothing but white space is ignored, while the next one keeps its surrounding
    // spaces: blankness is tested, but the text is stored untrimmed.
    store.setTitle("   \n", url);
    flushAndLand(store);
    EXPECT_EQ(notifications, 2);
    store.setTitle("  Page  ", url);
    flushAndLand(store);
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(store.load().value()[1]->title, "  Page  ");
    const auto before = readText(dir.file("items.json"));
    // Setting the title an entry already has is no change, so there is neither a notice nor a
    // difference in the file.
    store.setTitle("  Page  ", url);
    flushAndLand(store);
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(readText(dir.file("items.json")), before);

    // Neither address matches a history key, not even the one of the file item in the list, so
    // nothing is removed and nobody is told.
    store.remove({*Url::parse("file:///tmp/f.html"), *Url::parse("about:blank")});
    flushAndLand(store);
    EXPECT_EQ(notifications, 3);
    store.remove({url});
    flushAndLand(store);
    EXPECT_EQ(notifications, 4);
    EXPECT_EQ(uuids(store.load()), std::vector<std::string>{"F"});
    // What was written is what the windows share, without another read.
    ASSERT_TRUE(store.cached());
    EXPECT_EQ(uuids(*store.cached()), std::vector<std::string>{"F"});

    // Clearing everything leaves entries without a history key.
    store.update([](HistoryList& list) {
        // The one entry left is a file, which is not a history entry even without a cutoff. The
        // edit therefore reports no change and the count stays at 4.
        return SystemService::removeHistoryEntries(list, [](const QMItem& item) { return item.isHistoryEntry(std::nullopt); });
    });
    flushAndLand(store);
    EXPECT_EQ(notifications, 4);
}

TEST(History, UndatedEntriesGetTheirFilesDateAndAreSavedWithoutNotice) {
    TempDir dir;
    NotificationCenter center;
    int notifications = 0;
    auto token = center.addObserver(kSystemServiceHistoryDidChange, [&](const Notification&) { ++notifications; });
    writeText(dir.file("items.json"),
              R"([{"uuid":"A","type":"url","content":"https://a.example/"},{"uuid":"F","type":"file","content":"/x"}])");
    // The file's time is fixed before the store reads it, because that time becomes the visit date
    // of undated pages; the file item in the list stays undated.
    const struct utimbuf times{1'000'000'000, 1'000'000'000};
    ASSERT_EQ(::utime(dir.file("items.json").c_str(), &times), 0);

    const HistoryStore store(dir.path(), FileOperations::system(), SystemClock::shared(), center);
    const auto read = store.load();
    ASSERT_TRUE(read.ok());
    const auto& list = *read;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->lastVisitedAt, Date(std::chrono::seconds(1'000'000'000)));
    EXPECT_FALSE(list[1]->lastVisitedAt);
    // Loading alone has written the dates back, to the file and the backup alike, so a later
    // change of the file's time cannot move them.
    EXPECT_NE(readText(dir.file("items.json")).find("lastVisitedAt"), std::string::npos);
    EXPECT_EQ(readText(dir.file("items.backup.json")), readText(dir.file("items.json")));
    EXPECT_EQ(notifications, 0);
}

TEST(History, EditsStartFromTheWrittenListUntilTheFileChangesElsewhere) {
    TempDir dir;
    NotificationCenter center;
    const HistoryStore store(dir.path(), FileOperations::system(), SystemClock::shared(), center);
    store.update([&](HistoryList& list) { return store.insertVisit(urlItem("A", "https://a.example/"), list); });
    flushAndLand(store);
    const auto written = store.cached();
    ASSERT_TRUE(written);

    // No second read of the file this writer wrote: the items held are the ones edited next.
    store.update([&](HistoryList& list) { return store.insertVisit(urlItem("B", "https://b.example/"), list); });
    flushAndLand(store);
    ASSERT_EQ(uuids(*store.cached()), (std::vector<std::string>{"B", "A"}));
    // Comparing pointers proves that A was carried over as the same object; an item decoded again
    // from the file would be equal only in content.
    EXPECT_EQ(store.cached()->at(1).get(), written->at(0).get());

    // A retitled entry is a new item: a list a window holds keeps its own.
    const auto held = store.cached();
    store.setTitle("Retitled", *Url::parse("https://a.example/"));
    flushAndLand(store);
    EXPECT_EQ(store.cached()->at(1)->title, "Retitled");
    // Items are shared between the store and the lists handed out, so changing one in place would
    // alter a list that a window is showing.
    EXPECT_FALSE(held->at(1)->title);

    // Another writer's file is read before the next edit.
    writeText(dir.file("items.json"), R"([{"uuid":"C","type":"url","content":"https://c.example/","lastVisitedAt":0}])");
    // The edit starts from what the file now holds, so A and B are gone and D is placed before C.
    store.update([&](HistoryList& list) { return store.insertVisit(urlItem("D", "https://d.example/"), list); });
    flushAndLand(store);
    EXPECT_EQ(uuids(*store.cached()), (std::vector<std::string>{"D", "C"}));
    EXPECT_EQ(uuids(store.load()), (std::vector<std::string>{"D", "C"}));
}

TEST(History, NoDataDirectoryFailsToReadAndChangesNothing) {
    const HistoryStore store(std::nullopt);
    const auto read = store.load();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ENOENT);
    // The outer optional tells an answer that never came from one that came with an error.
    std::optional<Result<HistorySnapshot>> answer;
    store.loadInBackground([&](Result<HistorySnapshot> value) { answer = std::move(value); });
    flushAndLand(store);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok());
    bool ran = false;
    // Without a directory there is no list to edit, so the edit is not run at all, not even on an
    // empty list.
    store.update([&](HistoryList&) { return ran = true; });
    EXPECT_FALSE(ran);
}

// A page load's changes (its visit, then its title) wait for one write of the whole file, and those that
// come while a write runs go into the one after it; a read and a flush write what waits at once.
TEST(History, ChangesThatComeTogetherShareOneWrite) {
    TempDir dir;
    ManualScheduler scheduler;
    NotificationCenter center;
    int notices = 0;
    auto token = center.addObserver(kSystemServiceHistoryDidChange, [&](const Notification&) { ++notices; });
    test::FaultyFileOperations files;
    // The manual scheduler serves as the clock and for the delay, so waiting changes are written
    // when the test advances it, or when a read or flush asks for them.
    const HistoryStore store(dir.path(), files, scheduler, center, scheduler);
    // Every save writes the backup and then the file.
    const auto saves = [&] {
        // Without waiting, the count could be taken between the backup and the file itself; two
        // finished write calls make one save.
        store.waitForStartedWrites();
        return files.callCount(test::FaultyFileOperations::Operation::write) / 2;
    };
    const auto visit = [&](const std::string& uuid, const std::string& address) {
        // The item is captured by value because the edit runs later, when this helper has
        // returned; the store outlives its queued edits.
        store.update([&store, item = urlItem(uuid, address)](HistoryList& list) { return store.insertVisit(item, list); });
    };
    const auto titleOf = [&](const std::string& uuid) -> std::optional<std::string> {
        // This read also writes whatever is waiting, so calling it with changes pending would add
        // a save to the count.
        const auto list = store.load().value();
        for (const auto& item : list)
            if (item->uuid() == uuid) return item->title;
        return std::nullopt;
    };

    visit("A", "https://a.example/");
    store.setTitle("A page", *Url::parse("https://a.example/"));
    EXPECT_EQ(saves(), 0);
    scheduler.advance(0.1);
    EXPECT_EQ(saves(), 0);
    // The delay had not ended after 0.1 seconds, but has by 1.1, and the visit and its title come
    // out as a single save.
    scheduler.advance(1);
    EXPECT_EQ(saves(), 1);
    // The notice is posted separately from the write and needs its own turn on the scheduler; two
    // changes in one write give one notice.
    scheduler.runDue();
    EXPECT_EQ(notices, 1);

    // A write held on the worker: what comes meanwhile waits its delay as well, so that the title that
    // follows a visit after the write ended still shares the visit's write.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> running{false};
    // Runs on the worker: it signals that the write has begun, then holds it open until the test
    // lets go. The flag is atomic because two threads use it.
    store.update([&](HistoryList& list) {
        running = true;
        released.wait();
        return store.insertVisit(urlItem("R", "https://r.example/"), list);
    });
    scheduler.advance(1);
    // B must arrive while the write is under way; without this wait it might still join the same
    // write, and the counts below would not hold.
    ASSERT_TRUE(test::waitUntil([&] { return running.load(); }));
    visit("B", "https://b.example/");
    release.set_value();
    // The second save holds R alone. B came too late for it and is still waiting for its own
    // delay.
    EXPECT_EQ(saves(), 2);
    store.setTitle("B page", *Url::parse("https://b.example/"));
    visit("A2", "https://a.example/");
    EXPECT_EQ(saves(), 2);
    scheduler.advance(1);
    EXPECT_EQ(saves(), 3);
    // Before these changes the list was R A. B goes in front, then A2 replaces A by its address,
    // giving A2 B R.
    EXPECT_EQ(uuids(*store.cached()), (std::vector<std::string>{"A2", "B", "R"}));
    EXPECT_EQ(titleOf("B").value_or(""), "B page");

    // Reading the history takes in what waits; so does a flush, as the quit path does.
    visit("C", "https://c.example/");
    EXPECT_EQ(uuids(store.load()).front(), "C");
    EXPECT_EQ(saves(), 4);
    visit("D", "https://d.example/");
    store.flush();
    EXPECT_EQ(saves(), 5);
    // The flush took the change along, so the end of its delay finds nothing left to write.
    scheduler.advance(1);
    EXPECT_EQ(saves(), 5);
    // Read from disk and not through the store, whose own read would write waiting changes and so
    // hide a flush that had not.
    EXPECT_EQ(uuids(ProtectedFile::read<HistoryList>(ProtectedFile::Location("items.json", dir.path())).value().value()).front(), "D");
}

// A page load as the browser makes it: the visit when the page finished, its title a moment later (a page
// that names itself by script), and the same title again. After a read or a flush took in what waited,
// the delay that was counting for it must not cut the next page load's changes in two.
TEST(History, APageLoadAfterAReadOrAFlushStillSharesOneWrite) {
    struct Case {
        const char* name;
        std::function<void(const HistoryStore&)> takeWaiting;
    };
    const std::vector<Case> cases = {
        {"flush", [](const HistoryStore& store) { store.flush(); }},
        {"read", [](const HistoryStore& store) { (void)store.load(); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir dir;
        ManualScheduler scheduler;
        NotificationCenter center;
        test::FaultyFileOperations files;
        const HistoryStore store(dir.path(), files, scheduler, center, scheduler);
        const auto saves = [&] {
            store.waitForStartedWrites();
            return files.callCount(test::FaultyFileOperations::Operation::write) / 2;
        };
        // The visit comes first, the title 0.12 seconds later, the same title again at 0.32, and
        // then 1.2 seconds pass so that the delay ends. All of it has to come to one save.
        const auto pageLoad = [&](const std::string& uuid, const std::string& address) {
            auto item = urlItem(uuid, address);
            item->title = "Loading";
            store.update([&store, item](HistoryList& list) { return store.insertVisit(item, list); });
            scheduler.advance(0.12);
            store.setTitle(uuid + " page", *Url::parse(address));
            scheduler.advance(0.2);
            // Repeating the title changes nothing and must not cause a save of its own.
            store.setTitle(uuid + " page", *Url::parse(address));
            scheduler.advance(1.2);
        };

        store.update([&store](HistoryList& list) { return store.insertVisit(urlItem("A", "https://a.example/"), list); });
        each.takeWaiting(store);
        // No time has passed on the scheduler yet, so this save comes from the flush or the read
        // alone.
        EXPECT_EQ(saves(), 1);
        // The delay counted from A's change would end just after B's visit, before its title.
        scheduler.advance(0.45);
        pageLoad("B", "https://b.example/");
        EXPECT_EQ(saves(), 2);
        // A2 has the address of A and replaces it, which is why two entries remain at the end and
        // not three.
        pageLoad("A2", "https://a.example/");
        EXPECT_EQ(saves(), 3);
        const auto list = store.load().value();
        ASSERT_EQ(uuids(list), (std::vector<std::string>{"A2", "B"}));
        EXPECT_EQ(list[0]->title.value_or(""), "A2 page");
        EXPECT_EQ(list[1]->title.value_or(""), "B page");
    }
}

// The windows' choice: a history that cannot be read shows as an empty list, a read one as it is.
TEST(History, WindowsShowAnUnreadableHistoryAsEmpty) {
    // The failure becomes an empty list and not a null one, so a window can go through the result
    // without a special case.
    const auto shown = SystemService::historyOrEmpty(failure("The data folder does not exist.", ENOENT));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->empty());
    const auto list = std::make_shared<const HistoryList>(HistoryList{urlItem("A", "https://a.example/")});
    // The snapshots compare as pointers: a history that was read is passed on as the same list,
    // not as a copy.
    EXPECT_EQ(SystemService::historyOrEmpty(list), list);
}

}  // namespace
}  // namespace quenmar
