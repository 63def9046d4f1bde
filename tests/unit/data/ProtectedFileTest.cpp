/*
 * Exercises a store kept as a main file with a backup, a set-aside unreadable copy and a lock file
 * in one folder. Tests put these files into a chosen state, run read, modify or save through a
 * Location, then compare the bytes left on disk. Failures come from a FaultyFileOperations handed
 * to the Location, from signals, or from forked children that are killed or report through their
 * exit code. In these tests save runs inside withLock, while read and modify are called directly
 * and take the lock themselves.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "data/HistoryStore.h"
#include "data/ProtectedFile.h"
#include "data/QMItem.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::FaultyFileOperations;
using test::readText;
using test::TempDir;
using test::writeText;
using Op = FaultyFileOperations::Operation;

// The uuid tells which copy was read: tests usually put A in the backup and B in the file.
const std::string kItemA = R"([{"uuid":"A","type":"url","content":"https://a.example/","lastVisitedAt":10}])";
const std::string kItemB = R"([{"uuid":"B","type":"url","content":"https://b.example/","lastVisitedAt":20}])";
// Holds the same item as kItemB in different bytes, to tell a comparison of contents from a
// comparison of bytes.
const std::string kItemBSpaced = R"([ {"uuid": "B", "type": "url", "content": "https://b.example/", "lastVisitedAt": 20} ])";
const std::string kCorrupt = R"([{"uuid":"A","type":"url","conte)";
// Valid JSON, unlike kCorrupt, but without the content key, so it fails when the item is decoded
// and not when the text is parsed.
const std::string kMissingKey = R"([{"uuid":"A","type":"url"}])";
// Stores this large are mapped rather than read into memory.
const std::string kLargeTitle(2 * 1024 * 1024, 'x');
const std::string kLargeA = R"([{"uuid":"A","type":"url","content":"https://a.example/","title":")" + kLargeTitle + R"("}])";
const std::string kLargeASpaced = R"([ {"uuid": "A", "type": "url", "content": "https://a.example/", "title": ")" + kLargeTitle + R"("} ])";
// The text ends in x"}] and loses those four characters, so it stops inside the title string, with
// neither string, object nor array closed.
const std::string kLargeCorrupt = kLargeA.substr(0, kLargeA.size() - 4);

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
// Tells a missing file (nullopt) from an empty one (""), a difference the load cases depend on.
std::optional<std::string> contents(const std::string& path) {
    if (!exists(path)) return std::nullopt;
    return readText(path);
}
// Leaves the path absent when there is no text; an empty string creates an empty file.
void place(const std::string& path, const std::optional<std::string>& text) {
    if (text) writeText(path, *text);
}

std::vector<std::string> uuids(const HistoryList& list) {
    std::vector<std::string> result;
    for (const auto& item : list) result.push_back(item->uuid());
    return result;
}

HistoryList oneItem(const std::string& uuid) { return {std::make_shared<QMItem>(uuid, "url", "https://" + uuid + ".example/")}; }

// The state of the folder before a read and after it. An empty optional means that the file is
// absent, so {} and "" are different expectations.
struct LoadCase {
    const char* name;
    std::optional<std::string> file, backup, unreadable;
    // Expected: nothing stored (""), a failure ("fail") or the uuid read.
    std::string answer;
    std::optional<std::string> fileAfter, backupAfter, unreadableAfter;
};

TEST(ProtectedFile, LoadRecoversOrKeepsEveryCopyAsItWas) {
    // For example, with a corrupt file and a good backup, the read answers A, the file and the
    // backup both end as kItemA, and the corrupt bytes replace "old" in the unreadable copy. An
    // empty file has no bytes worth keeping, so there "old" stays. A sound file without a backup
    // gains one just by being read.
    const std::vector<LoadCase> cases = {
        {"nothing stored", {}, {}, {}, "", {}, {}, {}},
        {"no file, good backup", {}, kItemA, {}, "A", kItemA, kItemA, {}},
        {"empty file keeps the older unreadable copy", "", kItemA, "old", "A", kItemA, kItemA, "old"},
        {"corrupt file is set aside, backup restored", kCorrupt, kItemA, "old", "A", kItemA, kItemA, kCorrupt},
        {"missing required key counts as corrupt", kMissingKey, kItemA, {}, "A", kItemA, kItemA, kMissingKey},
        // With no usable copy the store starts empty, its bytes kept aside, so that saving goes on.
        {"corrupt file, no backup, is set aside", kCorrupt, {}, {}, "", {}, {}, kCorrupt},
        {"both corrupt: the file is set aside", kCorrupt, "[{]", "old", "", {}, "[{]", kCorrupt},
        {"empty file, no backup: nothing to keep", "", {}, "old", "", "", {}, "old"},
        {"no file, corrupt backup: the backup is set aside", {}, "[{]", {}, "", {}, {}, "[{]"},
        {"good file, no backup", kItemB, {}, {}, "B", kItemB, kItemB, {}},
        {"good file wins over a different backup", kItemB, kItemA, {}, "B", kItemB, kItemB, {}},
        {"backup differing only in formatting is rewritten", kItemB, kItemBSpaced, {}, "B", kItemB, kItemB, {}},
        {"large corrupt file is set aside, large backup restored", kLargeCorrupt, kLargeA, {}, "A", kLargeA, kLargeA, kLargeCorrupt},
        {"large backup differing only in formatting is rewritten", kLargeA, kLargeASpaced, {}, "A", kLargeA, kLargeA, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no copy or lock file carries over from the case
        // before.
        TempDir dir;
        const ProtectedFile::Location location("items.json", dir.path());
        place(location.file, c.file);
        place(location.backup, c.backup);
        place(location.unreadable, c.unreadable);

        auto read = ProtectedFile::read<HistoryList>(location);
        if (c.answer == "fail") {
            EXPECT_FALSE(read.ok());
        } else {
            ASSERT_TRUE(read.ok()) << read.error().message;
            // Nothing stored is a success without a value, distinct from a failed read.
            if (c.answer.empty()) {
                EXPECT_FALSE(read->has_value());
            } else {
                ASSERT_TRUE(read->has_value());
                EXPECT_EQ(uuids(**read), std::vector<std::string>{c.answer});
            }
        }
        EXPECT_EQ(contents(location.file), c.fileAfter);
        EXPECT_EQ(contents(location.backup), c.backupAfter);
        EXPECT_EQ(contents(location.unreadable), c.unreadableAfter);

        // The lock file stays behind after the read. It must be empty and accessible to its owner
        // alone; the mask drops the file type bits from st_mode, leaving the permissions.
        struct stat info {};
        ASSERT_EQ(::stat(location.lock.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 0);
    }
}

// Goes through HistoryStore, which keeps its list under the name items.json in the given folder,
// and checks that the recovery reaches its callers.
TEST(ProtectedFile, CorruptHistoryReadsAsItsBackupThroughTheStore) {
    TempDir dir;
    writeText(dir.file("items.json"), kCorrupt);
    writeText(dir.file("items.backup.json"), kItemA);
    const HistoryStore store(dir.path());
    EXPECT_EQ(uuids(store.load().value()), std::vector<std::string>{"A"});
    EXPECT_EQ(readText(dir.file("items.unreadable.json")), kCorrupt);
    EXPECT_EQ(readText(dir.file("items.json")), kItemA);

    // With no readable copy the file is set aside and the history starts anew; later updates are saved
    // (they used to be refused for good).
    writeText(dir.file("items.json"), kCorrupt);
    writeText(dir.file("items.backup.json"), "not json");
    EXPECT_TRUE(store.load().value().empty());
    EXPECT_EQ(readText(dir.file("items.unreadable.json")), kCorrupt);
    // Returning true marks the list as changed, which is what gets it saved.
    store.update([&](HistoryList& list) {
        list = oneItem("C");
        return true;
    });
    EXPECT_EQ(uuids(store.load().value()), std::vector<std::string>{"C"});
    // A successful save leaves the same bytes in both copies.
    EXPECT_EQ(readText(dir.file("items.json")), readText(dir.file("items.backup.json")));
}

TEST(ProtectedFile, FileThatCannotBeReadIsSetAsideAndReplacedByTheBackup) {
    TempDir dir;
    FaultyFileOperations files;
    const ProtectedFile::Location location("items.json", dir.path(), files);
    writeText(location.file, kItemB);
    writeText(location.backup, kItemA);
    // The bytes on disk are sound; just the reading of them fails. The item from the backup must
    // therefore be returned, while the file's own bytes survive in the unreadable copy.
    files.failNext(Op::read, "items.json");
    auto read = ProtectedFile::read<HistoryList>(location);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(uuids(**read), std::vector<std::string>{"A"});
    EXPECT_EQ(readText(location.file), kItemA);
    EXPECT_EQ(contents(location.unreadable), kItemB);
}


TEST(ProtectedFile, FailedFileWriteLeavesThePreviousDataReadable) {
    TempDir dir;
    FaultyFileOperations files;
    const ProtectedFile::Location location("items.json", dir.path(), files);
    // Seeds both copies through save, which is called here with the lock held. The extra
    // parentheses keep the commas in the template arguments and lambdas from being taken as
    // separators of macro arguments.
    ASSERT_TRUE((ProtectedFile::withLock<ProtectedFile::Modified<int>>(location, [&]() -> Result<ProtectedFile::Modified<int>> {
        if (auto saved = ProtectedFile::save(oneItem("OLD"), location); !saved) return saved.error();
        return ProtectedFile::Modified<int>{0, true};
    })));
    const auto oldBytes = readText(location.file);

    // The write of the file itself stops half way.
    files.failNext(Op::write, "items.json", 1, /*writeHalf=*/true);
    // The first lambda supplies a starting list when nothing is stored, and the second edits the
    // list and reports whether it changed.
    auto modified = ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [](HistoryList& list) {
        list = oneItem("NEW");
        return true;
    });
    EXPECT_FALSE(modified.ok());
    EXPECT_EQ(readText(location.file), oldBytes);
    // The backup must hold the old bytes too. Were it left with NEW while the file had OLD, the
    // two copies would disagree after an update that was reported as failed.
    EXPECT_EQ(readText(location.backup), oldBytes);
    auto read = ProtectedFile::read<HistoryList>(location);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(uuids(**read), std::vector<std::string>{"OLD"});

    // The backup write fails: nothing changes.
    files.failNext(Op::write, "items.backup.json", 1, true);
    // Now the other copy's write stops half way. The main file must not have been touched, and the
    // partial backup must not replace the old one.
    EXPECT_FALSE((ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [](HistoryList& list) {
                      list = oneItem("NEW");
                      return true;
                  })).ok());
    EXPECT_EQ(readText(location.file), oldBytes);
    EXPECT_EQ(readText(location.backup), oldBytes);
}

// With no earlier file there is nothing to go back to. The backup is written before the file, so
// the new bytes are already there when the file's write fails, and they are kept although modify
// reports a failure.
TEST(ProtectedFile, FailedFirstSaveKeepsTheNewBytesInTheBackupForTheNextRead) {
    TempDir dir;
    FaultyFileOperations files;
    const ProtectedFile::Location location("items.json", dir.path(), files);
    files.failNext(Op::write, "items.json");
    EXPECT_FALSE((ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [](HistoryList& list) {
                      list = oneItem("NEW");
                      return true;
                  })).ok());
    EXPECT_FALSE(exists(location.file));
    auto read = ProtectedFile::read<HistoryList>(location);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(uuids(**read), std::vector<std::string>{"NEW"});
    // The read that found just the backup also wrote the main file from it.
    EXPECT_EQ(readText(location.file), readText(location.backup));
}

TEST(ProtectedFile, ASaveReadsTheOldFileOnlyWhenItsWriteFailed) {
    TempDir dir;
    FaultyFileOperations files;
    const ProtectedFile::Location location("items.json", dir.path(), files);
    // Calls save alone under the lock, not modify, so that the reads counted below come from
    // saving.
    auto saveUnderLock = [&](const std::string& uuid) {
        return ProtectedFile::withLock<bool>(location, [&]() -> Result<bool> {
            if (auto saved = ProtectedFile::save(oneItem(uuid), location); !saved) return saved.error();
            return true;
        });
    };
    ASSERT_TRUE(saveUnderLock("OLD").ok());
    const auto oldBytes = readText(location.file);
    // Counts are compared with this value because the setup may have read already.
    const int readsBefore = files.callCount(Op::read);
    ASSERT_TRUE(saveUnderLock("NEW").ok());
    EXPECT_EQ(files.callCount(Op::read), readsBefore);
    const auto newBytes = readText(location.file);
    EXPECT_NE(newBytes, oldBytes);

    // Fails the step that moves the finished temporary file into place. The pattern matches the
    // start of the main file's temporary name; the backup's begins with /.items.backup.json. and
    // doesn't fit, so its rename goes through.
    files.failNext(Op::rename, "/.items.json.");
    EXPECT_FALSE(saveUnderLock("LOST").ok());
    // One read is allowed: the old file's bytes are needed to put the backup back, which the last
    // check confirms by finding NEW there and not LOST.
    EXPECT_EQ(files.callCount(Op::read), readsBefore + 1);
    EXPECT_EQ(readText(location.file), newBytes);
    EXPECT_EQ(readText(location.backup), newBytes);
}

TEST(ProtectedFile, UpdateWithoutChangeWritesNothing) {
    TempDir dir;
    FaultyFileOperations files;
    const ProtectedFile::Location location("items.json", dir.path(), files);
    // Both copies start with the same bytes. With a missing or different backup the read itself
    // would write one, and the count below would rise without any update.
    writeText(location.file, kItemA);
    writeText(location.backup, kItemA);
    const int writesBefore = files.callCount(Op::write);
    auto modified = ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [](HistoryList&) { return false; });
    ASSERT_TRUE(modified.ok());
    EXPECT_FALSE(modified->changed);
    EXPECT_EQ(files.callCount(Op::write), writesBefore);
}

// The hook receives the decoded list and the path it came from. Its return value of true has the
// edited list written to both copies.
TEST(ProtectedFile, RepairHookSeesTheSourceAndItsChangeIsSaved) {
    TempDir dir;
    const ProtectedFile::Location location("items.json", dir.path());
    // Just the backup exists, so the source reported to the hook has to be the backup's path.
    writeText(location.backup, kItemA);
    std::string seen;
    auto read = ProtectedFile::read<HistoryList>(location, [&](HistoryList& list, const std::string& source) {
        seen = source;
        list.front()->title = "repaired";
        return true;
    });
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(seen, location.backup);
    EXPECT_NE(readText(location.file).find("repaired"), std::string::npos);
    EXPECT_EQ(readText(location.file), readText(location.backup));
}

TEST(ProtectedFile, LockFailuresHappenBeforeAnyRead) {
    TempDir dir;
    FaultyFileOperations files;
    const ProtectedFile::Location inMissingFolder("items.json", dir.file("Data"), files);
    // The folder doesn't exist yet and creating it fails, so there is no place for the lock file.
    files.failNext(Op::createDirectories);
    EXPECT_FALSE(ProtectedFile::read<HistoryList>(inMissingFolder).ok());
    EXPECT_EQ(files.callCount(Op::read), 0);

    const ProtectedFile::Location location("items.json", dir.path(), files);
    ASSERT_EQ(::mkdir(location.lock.c_str(), 0700), 0);  // a folder where the lock file belongs
    auto read = ProtectedFile::read<HistoryList>(location);
    ASSERT_FALSE(read.ok());
    // Opening a folder for writing gives EISDIR; the system's code must reach the caller
    // unchanged.
    EXPECT_EQ(read.error().code, EISDIR);
    EXPECT_EQ(files.callCount(Op::read), 0);
}

// Calls modify while this process already holds the store's lock. An flock taken through a second
// open of the same file conflicts with the first even within one process, so the inner call has to
// recognise the lock as held, or it would wait forever.
TEST(ProtectedFile, NestedOperationOnTheSameStoreDoesNotWaitOnItself) {
    TempDir dir;
    const ProtectedFile::Location location("items.json", dir.path());
    auto result = ProtectedFile::withLock<int>(location, [&]() -> Result<int> {
        auto inner = ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [](HistoryList& list) {
            list = oneItem("A");
            return true;
        });
        // Carries the inner outcome out as a number, so a failed inner update shows as 0 and not
        // as a failure of withLock.
        return inner.ok() ? 1 : 0;
    });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, 1);
}

// The write end of the pipe that tells the lock's holder a signal reached this process.
int alarmsHeard = -1;
// Runs as a signal handler, where few functions may be called; write is one of them. The odd cast
// discards its result without a compiler warning.
void noteAlarm(int) { (void)!::write(alarmsHeard, "a", 1); }

TEST(ProtectedFile, LockWaitInterruptedBySignalIsRepeated) {
    TempDir dir;
    const ProtectedFile::Location location("items.json", dir.path());
    // ready carries messages from the holder to this process, and alarms carries one byte per
    // signal the other way.
    int ready[2];
    int alarms[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(alarms), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(location.lock.c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        // Holds the lock until signals have interrupted the reader's wait a few times.
        char heard[3];
        // Needs three bytes, thus three signals heard by the parent. A read may return fewer bytes
        // than asked, so the loop adds them up.
        for (std::size_t got = 0; got < sizeof heard;) {
            const auto count = ::read(alarms[0], heard + got, sizeof heard - got);
            if (count <= 0) break;
            got += static_cast<std::size_t>(count);
        }
        (void)!::write(ready[1], "r", 1);
        ::_exit(0);
    }
    char byte;
    // Waits for the holder's first byte, so that the read below starts when the lock is already
    // taken.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    // Set before the handler is installed, as the handler writes to whatever descriptor this
    // holds.
    alarmsHeard = alarms[1];
    struct sigaction action {}, previous {};
    action.sa_handler = noteAlarm;  // no SA_RESTART: the waiting flock returns EINTR
    ::sigaction(SIGALRM, &action, &previous);
    // Fires after 50 ms and every 50 ms from then on, so the holder has its three signals after
    // about 150 ms.
    itimerval timer{{0, 50'000}, {0, 50'000}};
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    auto read = ProtectedFile::read<HistoryList>(location);
    itimerval stop{};
    ::setitimer(ITIMER_REAL, &stop, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    // The holder told it let go before the read came back: the read waited through the signals.
    const int flags = ::fcntl(ready[0], F_GETFL);
    ::fcntl(ready[0], F_SETFL, flags | O_NONBLOCK);
    // The holder writes r before it exits, and its exit releases the lock; a read that had waited
    // properly finds the byte there. This process still has the pipe's write end open, so a
    // blocking read on an empty pipe would hang, hence the non-blocking mode.
    const bool releasedFirst = ::read(ready[0], &byte, 1) == 1 && byte == 'r';
    ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], alarms[0], alarms[1]}) ::close(fd);
    EXPECT_TRUE(read.ok());
    EXPECT_TRUE(releasedFirst);
}

// Appends `count` items, one protected update each; the child's exit code tells whether all succeeded.
pid_t spawnAppender(const std::string& folder, const std::string& prefix, int count) {
    // The parent gets the pid at once, while the child does the appending and never returns from
    // here. It leaves through _exit, so it doesn't run on into the rest of the test or the
    // parent's exit handlers.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const ProtectedFile::Location location("items.json", folder);
    int failures = 0;
    // Each pass is a complete update: it takes the lock, reads the list, appends one item and
    // saves. Other processes can therefore get in between two items.
    for (int i = 0; i < count; ++i) {
        auto modified = ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [&](HistoryList& list) {
            list.push_back(std::make_shared<QMItem>(prefix + std::to_string(i), "url", "https://example.com/" + prefix + std::to_string(i)));
            return true;
        });
        if (!modified) ++failures;
    }
    ::_exit(failures == 0 ? 0 : 1);
}

TEST(ProtectedFile, TwoProcessesAppendingAtOnceLoseNothing) {
    TempDir dir;
    // The second writer starts without waiting for the first, so the updates can interleave.
    // Different prefixes keep the uuids of the two apart.
    const pid_t first = spawnAppender(dir.path(), "first-", 200);
    const pid_t second = spawnAppender(dir.path(), "second-", 200);
    for (const pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS has a meaning just for a normal exit, so that is tested first; a child ended
        // by a signal counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto read = ProtectedFile::read<HistoryList>(ProtectedFile::Location("items.json", dir.path()));
    ASSERT_TRUE(read.ok());
    const auto ids = uuids(**read);
    // 200 items from each writer make 400. A smaller number would mean that one process saved over
    // the other's update; the set below shows that none appears twice.
    EXPECT_EQ(ids.size(), 400u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 400u);
}

TEST(ProtectedFile, WriterKilledAtRandomPointsNeverLeavesAnUnreadableStore) {
    TempDir dir;
    const ProtectedFile::Location location("items.json", dir.path());
    // A fixed seed repeats the same sequence of delays in each run, though the point a writer has
    // reached by then still varies.
    std::mt19937 random(20261214);
    std::size_t lastCount = 0;
    for (int round = 0; round < 40; ++round) {
        // Each round has its own prefix, and 1000 updates give the writer plenty left to do when
        // it is killed, at most 30 ms after the wait below.
        const pid_t pid = spawnAppender(dir.path(), "r" + std::to_string(round) + "-", 1000);
        if (round == 0) {
            // However slow the machine, the first writer gets an update through before it is killed.
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    auto early = ProtectedFile::read<HistoryList>(location);
                    return early.ok() && early->has_value() && !(*early)->empty();
                },
                test::kWaitSeconds, 0.001));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
        ::kill(pid, SIGKILL);
        // Reaping the child makes sure that it is gone, and its lock with it, before the store is
        // read.
        int status = 0;
        ::waitpid(pid, &status, 0);

        auto read = ProtectedFile::read<HistoryList>(location);
        ASSERT_TRUE(read.ok()) << "round " << round << ": " << read.error().message;
        // A store without a value counts as zero items.
        const std::size_t count = read->has_value() ? (*read)->size() : 0;
        EXPECT_GE(count, lastCount) << "round " << round;  // completed updates are never lost
        lastCount = count;
        // An unreadable copy would mean that some read found a broken file and had to recover from
        // it.
        EXPECT_FALSE(exists(location.unreadable));
    }
    EXPECT_GT(lastCount, 0u);
}

}  // namespace
}  // namespace quenmar

namespace quenmar {
namespace {

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    const auto listed = FileOperations::system().listDirectory(folder);
    for (const auto& name : *listed) {
        // Wants at least one character before the ending, so a name that is just .tmp is not
        // listed.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    return names;
}

// Returns the pid of a child that has ended. Waiting for it matters: until it is reaped, an ended
// child remains as a zombie and its pid still counts as existing.
pid_t goneProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ProtectedFile, OpeningAStoreRemovesTemporaryFilesOfWritersThatAreGone) {
    TempDir dir;
    const std::string gone = std::to_string(goneProcess());
    // A live process of another program, and a live process of ours (a fork of this test).
    const pid_t otherProgram = ::fork();
    if (otherProgram == 0) {
        ::execlp("sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    // A fork without exec, so it runs the same executable as the test and stands for a writer that
    // is still at work.
    const pid_t ourProgram = ::fork();
    if (ourProgram == 0) {
        ::pause();
        ::_exit(0);
    }
    // readlink doesn't add a terminating NUL, so the string is built from the returned length. A
    // failure gives an empty string.
    const auto executableOf = [](pid_t pid) {
        char target[4096] = {};
        const auto length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
        return std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    };
    // Just after the fork the child still shows this test's executable and would pass for one of
    // ours. Gives the exec up to 500 x 10 ms, or five seconds.
    for (int attempt = 0; attempt < 500 && executableOf(otherProgram) == executableOf(::getpid()); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until the exec has happened
    }
    struct Case {
        std::string name;
        bool removed;
    };
    // Names to be removed have a leading dot, the name of one of this store's files, a pid, two
    // numbers and .tmp. The pid must belong to no process or to one running another program, as
    // pids get reused. The others each break one rule: a live writer of ours, another store, a
    // letter for a number, a number too many, no leading dot or a further ending.
    const std::vector<Case> cases = {
        {".items.json." + gone + ".0.4821.tmp", true},
        {".items.backup.json." + gone + ".12.7.tmp", true},
        {".items.unreadable.json." + gone + ".1.0.tmp", true},
        {".items.json." + std::to_string(otherProgram) + ".3.99.tmp", true},
        {".items.json." + std::to_string(ourProgram) + ".3.99.tmp", false},
        {".other.json." + gone + ".0.1.tmp", false},
        {".items.json." + gone + ".x.1.tmp", false},
        {".items.json." + gone + ".0.1.2.tmp", false},
        {"items.json." + gone + ".0.1.tmp", false},
        {".items.json." + gone + ".0.1.tmp.keep", false},
        {".items.json.tmp", false},
    };
    for (const auto& item : cases) writeText(dir.file(item.name), "partial");
    writeText(dir.file("items.json"), kItemA);

    // Reading is what triggers the removal; the store's own item must come through it intact.
    auto read = ProtectedFile::read<HistoryList>(ProtectedFile::Location("items.json", dir.path()));
    ASSERT_TRUE(read.ok()) << read.error().message;
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(uuids(**read), std::vector<std::string>{"A"});
    for (const auto& item : cases) EXPECT_EQ(exists(dir.file(item.name)), !item.removed) << item.name;

    // Neither child would end in time by itself: one sleeps for 30 seconds and the other pauses
    // until a signal comes.
    for (const pid_t pid : {otherProgram, ourProgram}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

TEST(ProtectedFile, WritersKilledMidwayLeaveNoTemporaryFileOnceTheStoreIsOpenedAgain) {
    TempDir dir;
    std::mt19937 random(14122026);
    for (int round = 0; round < 200; ++round) {
        const pid_t pid = spawnAppender(dir.path(), "k" + std::to_string(round) + "-", 1000);
        // Waits at least 0.5 ms, up to 8 ms, so that the kill can land at many different stages of
        // a writer's work.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 8000)(random)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // The last killed writer has no successor to tidy up after it, so this read has to remove what
    // it left.
    auto read = ProtectedFile::read<HistoryList>(ProtectedFile::Location("items.json", dir.path()));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{});
}

TEST(ProtectedFile, StoreInAFolderWeMayOnlyReadIsReadWithoutItsLockFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file, backup;
        bool lockFileExists;
    };
    // In each case item A can be read from the file or the backup; what differs is whether
    // recovery would normally write something, and whether there is a lock file to open.
    const Case cases[] = {
        {"intact file, no lock file", kItemA, kItemA, false},
        {"intact file, lock file left by an earlier run", kItemA, kItemA, true},
        {"corrupt file, good backup", kCorrupt, kItemA, false},
        {"only the backup", {}, kItemA, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Lets other users pass through the temporary folder; without this the reader, once it has
        // dropped root, couldn't reach Data at all.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir.file("Data");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const ProtectedFile::Location location("items.json", folder);
        place(location.file, c.file);
        place(location.backup, c.backup);
        // Has to come before the folder is made read-only, as do the two files above.
        if (c.lockFileExists) place(location.lock, std::string());
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

        // Root may write anywhere: the reader runs as an unprivileged user when the test runs as root.
        const pid_t reader = ::fork();
        if (reader == 0) {
            // The group goes first, because after setuid the process would no longer have the
            // right to change it. Exit code 3 tells a failure to drop root from a failure of the
            // store.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
            // Makes sure that the premise holds: in a folder that is writable after all, the
            // checks below would prove nothing.
            if (::access(folder.c_str(), W_OK) == 0) ::_exit(4);
            auto read = ProtectedFile::read<HistoryList>(location);
            // A must come back even when the file is corrupt and the backup can't be copied over
            // it.
            if (!read.ok() || !read->has_value() || uuids(**read) != std::vector<std::string>{"A"}) ::_exit(1);
            auto write = ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [](HistoryList& list) {
                list.clear();
                return true;
            });
            ::_exit(write.ok() ? 2 : 0);  // writes still need the lock and the folder
        }
        int status = 0;
        ASSERT_EQ(::waitpid(reader, &status, 0), reader);
        ::chmod(folder.c_str(), 0755);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: nothing read, 2: a write went through, 3: no user to drop to, 4: folder writable";
        // The corrupt file must still have its bytes and a missing one must still be missing: the
        // read answered from the backup without repairing anything on disk.
        EXPECT_EQ(contents(location.file), c.file);
        // A lock file may be there just when the case put it there; the read must not have made
        // one.
        EXPECT_FALSE(exists(location.lock) && !c.lockFileExists);
    }
}

}  // namespace
}  // namespace quenmar
