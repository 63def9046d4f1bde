/*
 * Checks that edits of a stored value are queued, run on another thread, written in order and
 * answered on the GLib main loop. Plain lists of numbers stand in for real stores, and stored()
 * reads the file past the writer, so that memory and disk can be compared. Most of the tests queue
 * edits, call flush() to wait for the writing and then run the main loop, because an answer is
 * delivered only there. Between these steps they hold the lock, replace or delete the file, or
 * make writes fail. The last ones go through the pins, history and session stores.
 */
#include "data/StoreWriter.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>

#include "data/BrowserSession.h"
#include "data/HistoryStore.h"
#include "data/PinnedSites.h"
#include "foundation/StorageNotices.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {

// Gives lists of int a stored form. A specialization has to stand in the namespace of its
// template, so it comes before the unnamed namespace opens, and it must be seen before the first
// use with Numbers.
template <>
struct JsonCoding<int> {
    static OrderedJson encode(int value) { return value; }
    static int decode(const nlohmann::json& json) {
        // Without this check, get<int>() would turn 1.5 into 1 instead of refusing it.
        if (!json.is_number_integer()) throw JsonDecodeError("expected an integer");
        return json.get<int>();
    }
};

namespace {

using Numbers = std::vector<int>;
using test::TempDir;
using test::waitUntil;

// Runs what is already waiting and returns without blocking. An answer that is not posted yet
// would be missed, so flush() has to come first.
void runMainLoopAnswers() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// An edit returns whether it changed the value; true asks for a write.
std::function<bool(Numbers&)> append(int number) {
    return [number](Numbers& list) {
        list.push_back(number);
        return true;
    };
}

// A failed read and a missing file both come back as an empty list, so comparing with Numbers{}
// shows only that nothing readable is stored.
Numbers stored(const ProtectedFile::Location& location) {
    auto read = ProtectedFile::read<Numbers>(location);
    return read && read->has_value() ? **read : Numbers{};
}

// Another holder of a store's lock (a single-site app, a tool): an open file description of its own.
class HeldLock {
public:
    // A flock belongs to the open file description, not to the process, so this descriptor keeps
    // out even a writer in the same program. The call waits if the lock is taken, and O_CREAT
    // makes it work before the store has made its lock file.
    explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { release(); }
    // Setting fd_ to -1 makes a second call do nothing, so the destructor can follow an early
    // release without closing a descriptor number that may since be in use elsewhere.
    void release() {
        if (fd_ < 0) return;
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST(StoreWriter, EditsLandInOrderAndThoseQueuedDuringAWriteShareTheNextOne) {
    TempDir dir;
    const ProtectedFile::Location location("numbers.json", dir.path());
    std::atomic<int> loads{0};
    auto writer = std::make_shared<StoreWriter<Numbers>>(
        location,
        [&](Numbers&, const std::string&) {
            // Counts the loads made by the writer; false says that the hook repaired nothing. It
            // is atomic because the hook runs on the writer's thread.
            ++loads;
            return false;
        },
        [] { return Numbers{}; });

    // Fills the file without the writer and without its hook, so loads is still 0 when the first
    // edit is queued.
    ASSERT_TRUE(ProtectedFile::modify<Numbers>(location, [] { return Numbers{}; }, append(0)).ok());
    // A gate for the first edit: it waits inside the write until set_value(), which keeps that
    // write running for as long as the test needs.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> firstRunning{false};
    std::vector<int> answered;
    writer->update(
        [&](Numbers& list) {
            firstRunning = true;
            released.wait();
            list.push_back(1);
            return true;
        },
        [&](const Result<bool>& changed) { answered.push_back(changed.ok() && *changed ? 1 : -1); });
    // Without this wait the later edits could be queued before the first one starts and share its
    // write, and the load count would no longer be certain.
    ASSERT_TRUE(waitUntil([&] { return firstRunning.load(); }));
    // While the first write runs: three more edits, one of which changes nothing.
    for (int number : {2, 3, 4}) {
        // Edit 3 returns false, so it is answered with -3 although it ran without an error.
        auto edit = number == 3 ? std::function<bool(Numbers&)>([](Numbers&) { return false; }) : append(number);
        writer->update(edit, [&answered, number](const Result<bool>& changed) { answered.push_back(changed.ok() && *changed ? number : -number); });
    }
    EXPECT_TRUE(answered.empty());
    release.set_value();
    writer->flush();
    runMainLoopAnswers();

    // Answers come in the order of queuing, the unchanged edit included. The file goes from {0} to
    // {0, 1} in the first write and to {0, 1, 2, 4} in the second.
    EXPECT_EQ(answered, (std::vector<int>{1, 2, -3, 4}));
    EXPECT_EQ(loads.load(), 2);  // one read and one save for the three queued edits
    EXPECT_EQ(stored(location), (Numbers{0, 1, 2, 4}));
    ASSERT_TRUE(writer->current());
    EXPECT_EQ(*writer->current(), (Numbers{0, 1, 2, 4}));
}

TEST(StoreWriter, ALockHeldElsewhereDelaysOnlyItsOwnStore) {
    TempDir dir;
    const ProtectedFile::Location history("items.json", dir.path());
    const ProtectedFile::Location other("pins.json", dir.path());
    auto historyWriter = std::make_shared<StoreWriter<Numbers>>(history, nullptr, [] { return Numbers{}; });
    auto otherWriter = std::make_shared<StoreWriter<Numbers>>(other, nullptr, [] { return Numbers{}; });
    ASSERT_TRUE(ProtectedFile::withLock<bool>(history, [] { return Result<bool>(true); }).ok());  // makes the lock file

    // Taken before anything is queued, so the history writer cannot get through early.
    HeldLock held(history.lock);
    bool landed = false;
    std::optional<Result<std::shared_ptr<const Numbers>>> firstRead;
    historyWriter->update(append(7), [&](const Result<bool>& changed) { landed = changed.ok(); });
    historyWriter->read([&](const Result<std::shared_ptr<const Numbers>>& value) { firstRead = value; });
    otherWriter->update(append(8));
    // Queuing returned although the lock is still held; the other store is written while this one waits.
    otherWriter->flush();
    EXPECT_EQ(stored(other), Numbers{8});
    // Reading the other store takes the process-wide lock: it is free while the wait goes on.
    EXPECT_EQ(stored(other), Numbers{8});
    // Running the main loop here shows that the answers are truly outstanding and not just
    // undelivered. current() is null until the writer has loaded or written a value.
    runMainLoopAnswers();
    EXPECT_FALSE(landed);
    EXPECT_FALSE(firstRead);
    EXPECT_FALSE(historyWriter->current());

    held.release();
    // landed and firstRead are set by callbacks, so both answers have to be delivered during this
    // wait.
    ASSERT_TRUE(waitUntil([&] { return landed && firstRead.has_value(); }));
    ASSERT_TRUE(firstRead->ok());
    // The three stars go through the optional, the Result and the shared pointer. The read was
    // queued after the edit, so it sees 7 and not the empty default.
    EXPECT_EQ(***firstRead, Numbers{7});
    EXPECT_EQ(stored(history), Numbers{7});
}

TEST(StoreWriter, AnEditAfterAReadStartsFromTheValueReadUnlessTheFileChangedSince) {
    TempDir dir;
    const ProtectedFile::Location location("numbers.json", dir.path());
    // Takes the lock and saves without the writer, which can learn of the new contents only from
    // the file itself.
    auto saveElsewhere = [&](const Numbers& numbers) {
        // Another writer of the store (a single-site app) replaces the file.
        ASSERT_TRUE(ProtectedFile::withLock<bool>(location, [&]() -> Result<bool> {
            QM_TRY_STATUS(ProtectedFile::save(numbers, location));
            return true;
        }));
    };
    saveElsewhere({1});
    // Every read of the file goes through the repair hook.
    std::atomic<int> fileReads{0};
    auto writer = std::make_shared<StoreWriter<Numbers>>(
        location,
        [&](Numbers&, const std::string&) {
            ++fileReads;
            return false;
        },
        [] { return Numbers{}; }, true);

    // This is the one load counted below: the edit that follows starts from the {1} already held
    // and does not open the file again.
    ASSERT_EQ(*writer->readNow().value(), Numbers{1});
    writer->update(append(2));
    writer->flush();
    EXPECT_EQ(fileReads, 1);
    EXPECT_EQ(stored(location), (Numbers{1, 2}));

    ASSERT_EQ(*writer->readNow().value(), (Numbers{1, 2}));
    saveElsewhere({7});
    writer->update(append(3));
    writer->flush();
    // Two more loads across the second readNow() and the edit. The edit has to load {7}; starting
    // from the value held, it would write {1, 2, 3} over the other writer's work.
    EXPECT_EQ(fileReads, 3);
    EXPECT_EQ(stored(location), (Numbers{7, 3}));
}

TEST(StoreWriter, AnEditAfterTheFilesWereDeletedGoesOnFromTheValueHeld) {
    for (const bool reusesUnchangedFile : {false, true}) {
        SCOPED_TRACE(reusesUnchangedFile ? "reuses an unchanged file" : "reads the file for each edit");
        TempDir dir;
        // A folder inside the temporary one, so that it can be removed whole while the outer
        // folder stays.
        const auto folder = dir.file("Data");
        const ProtectedFile::Location location("numbers.json", folder);
        auto writer = std::make_shared<StoreWriter<Numbers>>(location, nullptr, [] { return Numbers{}; }, reusesUnchangedFile);
        writer->update(append(1));
        writer->flush();
        ASSERT_EQ(stored(location), Numbers{1});

        std::filesystem::remove_all(folder);
        writer->update(append(2));
        writer->flush();
        // Files that are gone do not count as an emptied store. Starting again from the default
        // would give {2} and lose the first edit; the writer also has to make the folder again.
        EXPECT_EQ(stored(location), (Numbers{1, 2}));
        EXPECT_EQ(*writer->current(), (Numbers{1, 2}));
        runMainLoopAnswers();
    }
}

TEST(StoreWriter, EditsOfAWriteThatFailedForAPassingReasonAreKeptAndWrittenLater) {
    struct Case {
        const char* name;
        int code;
        // Whether the edit stays in memory for a later write. The first three errors can pass by
        // themselves; EIO drops the edit.
        bool kept;
    };
    const Case cases[] = {
        {"read-only file system", EROFS, true},
        {"no permission", EACCES, true},
        {"disk full", ENOSPC, true},
        {"input/output error", EIO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StorageNotices::shared().reset();
        TempDir dir;
        test::FaultyFileOperations files;
        const ProtectedFile::Location location("numbers.json", dir.path(), files);
        auto writer = std::make_shared<StoreWriter<Numbers>>(location, nullptr, [] { return Numbers{}; });
        writer->update(append(1));
        writer->flush();

        // The count of 1000 is far above the writes made here, so the failure lasts until
        // clearFailures().
        files.failNext(test::FaultyFileOperations::Operation::write, "", 1000, false, c.code);
        bool failed = false;
        writer->update(append(2), [&](const Result<bool>& changed) { failed = !changed; });
        writer->flush();
        runMainLoopAnswers();
        // The answer is a failure even when the edit is kept, because it tells about this write
        // and not about a later one.
        EXPECT_TRUE(failed) << "the write did not land";
        EXPECT_EQ(test::readText(location.file), "[1]");
        // For a kept edit, memory runs ahead of the disk: {1, 2} here while the file still says
        // [1]. For EIO both stay at {1}.
        EXPECT_EQ(*writer->current(), c.kept ? (Numbers{1, 2}) : (Numbers{1}));
        EXPECT_EQ(*writer->readNow().value(), c.kept ? (Numbers{1, 2}) : (Numbers{1})) << "a read answers what is kept";
        // A notice comes only with the errors that keep the edit; the answer alone reports EIO.
        EXPECT_EQ(StorageNotices::shared().takePending().size(), c.kept ? 1u : 0u);

        // Writable again: the next write carries the kept edit once, before its own.
        files.clearFailures();
        writer->flush();
        writer->update(append(3));
        writer->flush();
        // Edit 2 was carried over by the flush, so edit 3 must not apply it again: that would give
        // {1, 2, 2, 3}.
        EXPECT_EQ(stored(location), c.kept ? (Numbers{1, 2, 3}) : (Numbers{1, 3}));
        runMainLoopAnswers();
    }
}

TEST(StoreWriter, EditsKeptFromAFailedWriteLandAtQuit) {
    TempDir dir;
    test::FaultyFileOperations files;
    const ProtectedFile::Location location("numbers.json", dir.path(), files);
    auto writer = std::make_shared<StoreWriter<Numbers>>(location, nullptr, [] { return Numbers{}; });
    files.failNext(test::FaultyFileOperations::Operation::write, "", 1000, false, EROFS);
    writer->update(append(1));
    writer->update(append(2));
    writer->flush();
    EXPECT_EQ(stored(location), Numbers{});
    files.clearFailures();
    // No new edit is needed to try again: a flush by itself writes what was kept, in the order
    // queued.
    writer->flush();
    EXPECT_EQ(stored(location), (Numbers{1, 2}));
    runMainLoopAnswers();
}

TEST(StoreWriter, NothingQueuedIsLostWhenTheProgramEnds) {
    TempDir dir;
    const ProtectedFile::Location shared("shared.json", dir.path());
    // The quit path waits for every shared writer, even one still waiting for its lock.
    auto writer = sharedStoreWriter<Numbers>(shared, nullptr, [] { return Numbers{}; });
    HeldLock held(shared.lock);
    // The lock is held, so none of the 50 edits can reach the file before the wait for them
    // begins.
    for (int i = 0; i < 50; ++i) writer->update(append(i));
    // The release needs a thread of its own, since waitForStoreWrites() blocks this one until the
    // lock is free.
    std::thread releaser([&] { held.release(); });
    waitForStoreWrites();
    // The thread uses held and must end before it goes away; destroying a std::thread that was not
    // joined would also end the program.
    releaser.join();
    EXPECT_EQ(stored(shared).size(), 50u);
    runMainLoopAnswers();
}

TEST(StoreWriter, TheSharedWriterOfAFileIsAskedForWithTheOptionsItWasMadeWith) {
    TempDir dir;
    const ProtectedFile::Location shared("options.json", dir.path());
    const auto makeDefault = [] { return Numbers{}; };
    const ProtectedFile::RepairHook<Numbers> repair = [](Numbers&, const std::string&) { return false; };
    // Kept in a variable so that the writer is alive while the requests below ask for the same
    // file.
    auto first = sharedStoreWriter<Numbers>(shared, repair, makeDefault);
    EXPECT_EQ(sharedStoreWriter<Numbers>(shared, repair, makeDefault), first);

    const ProtectedFile::RepairHook<Numbers> otherRepair = [](Numbers& value, const std::string&) { return value.empty(); };
    struct Mismatch {
        const char* what;
        ProtectedFile::RepairHook<Numbers> repair;
        bool reusesUnchangedFile;
    };
    // Each entry differs from the first request in one option only, so a death can be put down to
    // that option.
    const Mismatch mismatches[] = {
        {"no repair", nullptr, false},
        {"another repair", otherRepair, false},
        {"reuse of an unchanged file", repair, true},
    };
    for (const auto& mismatch : mismatches) {
        SCOPED_TRACE(mismatch.what);
        // The statement runs in a child process, so its abort leaves this process and the shared
        // writer as they were, and the loop can go on to the next mismatch.
        EXPECT_DEATH(sharedStoreWriter<Numbers>(shared, mismatch.repair, makeDefault, mismatch.reusesUnchangedFile), "check failed");
    }
}

TEST(StoreWriter, PinsAreReadOnceForEveryWindowAndChangesAreSeenAtOnce) {
    TempDir dir;
    test::FaultyFileOperations files;
    ASSERT_TRUE(updatePinnedSites(dir.path(), [](std::vector<PinnedSite>& pins) {
        pins.push_back({"6A3F5E0C-1111-4222-8333-444455556666", *Url::parse("https://a.example/"), "A"});
        return true;
    }, files));
    // Creating the file went through the same counted operations, so the reads that follow are
    // measured as a difference.
    const int readsBefore = files.callCount(test::FaultyFileOperations::Operation::read);
    auto& store = PinnedSitesStore::forFolder(dir.path(), files);
    EXPECT_EQ(&store, &PinnedSitesStore::forFolder(dir.path(), files));
    for (int window = 0; window < 10; ++window) EXPECT_EQ(store.pins().value().size(), 1u);
    const int readsForAllWindows = files.callCount(test::FaultyFileOperations::Operation::read) - readsBefore;
    EXPECT_GT(readsForAllWindows, 0);

    // A change is answered from memory; its write reads the file once more, on the writer.
    const auto changed = store.update([](std::vector<PinnedSite>& pins) {
        pins.push_back({"6A3F5E0C-1111-4222-8333-444455557777", *Url::parse("https://b.example/"), "B"});
        return true;
    });
    // Two pins are returned before flush(), so a window can show the change without waiting for
    // the disk.
    EXPECT_EQ(changed.size(), 2u);
    store.flush();
    runMainLoopAnswers();
    // Taken after the flush so that the writer's own read is left out; the ten requests that
    // follow must add none.
    const int readsAfterWrite = files.callCount(test::FaultyFileOperations::Operation::read);
    for (int window = 0; window < 10; ++window) EXPECT_EQ(store.pins().value().size(), 2u);
    EXPECT_EQ(files.callCount(test::FaultyFileOperations::Operation::read), readsAfterWrite);
    // Loads with the default file operations, which shows that the change is on disk and not only
    // in the store's memory.
    EXPECT_EQ(loadPinnedSites(dir.path()).value().size(), 2u);
}

TEST(StoreWriter, FailedWritesAreReportedAsBefore) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, test::FaultyFileOperations& files, std::vector<std::string>& reports)> write;
        std::string printed;  // the line on standard output, when there is one
    };
    const Case cases[] = {
        {"history",
         [](const std::string& folder, test::FaultyFileOperations& files, std::vector<std::string>& reports) {
             // A center of its own, so that a notice from any other store cannot land in reports.
             NotificationCenter center;
             auto token = center.addObserver(kSystemServiceHistoryDidChange, [&](const Notification&) { reports.push_back("notified"); });
             const HistoryStore store(folder, files, SystemClock::shared(), center);
             store.update([](HistoryList& list) { return SystemService::insertVisit(std::make_shared<QMItem>("A", "url", "https://a.example/"), list, SystemClock::shared().now()); });
             // Flush first and the main loop second: the outcome of the write is handed over
             // there, and reports would otherwise be read too early.
             store.flush();
             runMainLoopAnswers();
         },
         "Unable to save history: Injected failure"},
        {"session",
         [](const std::string& folder, test::FaultyFileOperations& files, std::vector<std::string>& reports) {
             BrowserSession session{{BrowserSessionWindow{{BrowserSessionTab{*Url::parse("https://a.example/"), {}, {}, {}}}, 0, {}, {}}}, 2};
             saveBrowserSession(folder, session, [&](const Error& error) { reports.push_back(error.message); }, files);
             // saveBrowserSession gives back no store to flush, so the test waits for all shared
             // writers instead.
             waitForStoreWrites();
             runMainLoopAnswers();
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::FaultyFileOperations files;
        files.failNext(test::FaultyFileOperations::Operation::write, "", 5);
        std::vector<std::string> reports;
        // Captured around the write alone and ended before the checks, because gtest allows one
        // capture of a stream at a time.
        testing::internal::CaptureStdout();
        c.write(dir.path(), files, reports);
        const auto output = testing::internal::GetCapturedStdout();
        // The history case reports on standard output and must not send its change notice; the
        // session case reports through its callback, once.
        if (!c.printed.empty()) {
            EXPECT_NE(output.find(c.printed), std::string::npos) << output;
            EXPECT_TRUE(reports.empty());  // and no change notice
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_NE(reports[0].find("Injected failure"), std::string::npos) << reports[0];
        }
        // Both files are new in this folder, so a failed write must leave nothing under their
        // names, not even an empty file.
        EXPECT_NE(::access(dir.file("items.json").c_str(), F_OK), 0);
        EXPECT_NE(::access(dir.file("session.json").c_str(), F_OK), 0);
    }
}

}  // namespace
}  // namespace quenmar
