// Stores under files that are not stores (a device, a pipe, a folder, a huge file) and under a full disk:
// they are never read into memory, they are set aside, the person is told once, and saving goes on.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "data/HistoryStore.h"
#include "data/ProtectedFile.h"
#include "data/QMItem.h"
#include "foundation/StorageNotices.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::readText;
using test::TempDir;
using test::writeText;
using Op = test::FaultyFileOperations::Operation;

// Its uuid "A" lets a test tell these old contents from the items it saves itself, such as "NEW"
// or "LOST".
const std::string kOneItemList = R"([{"uuid":"A","type":"url","content":"https://a.example/","lastVisitedAt":10}])";

HistoryList listOfOne(const std::string& uuid) { return {std::make_shared<QMItem>(uuid, "url", "https://" + uuid + ".example/")}; }

// Compared in place of the items, since two lists hold different shared pointers even when their
// contents agree.
std::vector<std::string> uuidsOf(const HistoryList& list) {
    std::vector<std::string> result;
    for (const auto& item : list) result.push_back(item->uuid());
    return result;
}

// Needs a path where nothing exists yet, because symlink, mkfifo and mkdir fail on a taken name.
// An ASSERT inside make ends only that lambda: the failure is recorded, but the calling test runs
// on.
struct BadFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    // What lies at the unreadable copy's name afterwards.
    mode_t kind;
};

// The last case is valid JSON, an empty array padded with blanks, so its size alone can get it
// refused: 1 + 2000 + 1 = 2002 bytes against the limit of 1000 that the tests set.
const std::vector<BadFile>& badFiles() {
    static const std::vector<BadFile> cases = {
        {"link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, S_IFLNK},
        {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, S_IFIFO},
        {"folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, S_IFDIR},
        {"over the limit", [](const std::string& path) { writeText(path, "[" + std::string(2000, ' ') + "]"); }, S_IFREG},
    };
    return cases;
}

// Uses lstat because stat would follow the link to /dev/zero and report a character device instead
// of S_IFLNK. Returns 0 when nothing lies at the path, which equals none of the kinds in
// badFiles().
mode_t kindAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & S_IFMT;
}

// Looks in title and detail alike, so wording can move between the two without breaking the tests.
bool noticeNames(const std::vector<StorageNotice>& notices, const std::string& text) {
    for (const auto& notice : notices) {
        if (notice.title.find(text) != std::string::npos || notice.detail.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(StoreBadInput, FileThatIsNoStoreIsSetAsideWithoutBeingReadAndSavingGoesOn) {
    for (const bool withBackup : {false, true}) {
        for (const auto& bad : badFiles()) {
            SCOPED_TRACE(std::string(bad.name) + (withBackup ? ", good backup" : ", no backup"));
            // The notices are shared by the whole process; without a reset, those of an earlier
            // case would count towards the single one expected below.
            StorageNotices::shared().reset();
            TempDir dir;
            ProtectedFile::Location location("items.json", dir.path());
            // Below the 2002 bytes of the oversized case but well above the length of
            // kOneItemList, so the backup stays readable under the same limit.
            location.maxBytes = 1000;
            bad.make(location.file);
            if (withBackup) writeText(location.backup, kOneItemList);

            // A pipe or /dev/zero read endlessly would hang here, which the test's own time limit reports.
            auto read = ProtectedFile::read<HistoryList>(location);
            ASSERT_TRUE(read.ok()) << read.error().message;
            // Having neither a usable file nor a backup is no error: the read succeeds and holds
            // no value. With a backup it holds the backup's list.
            EXPECT_EQ(read->has_value(), withBackup);
            EXPECT_EQ(kindAt(location.unreadable), bad.kind) << "the bad file itself is kept aside";
            if (withBackup) {
                // The read has put the file back from the backup, byte for byte, and left the
                // backup in place.
                EXPECT_EQ(readText(location.file), kOneItemList);
                EXPECT_EQ(readText(location.backup), kOneItemList);
            } else {
                EXPECT_EQ(kindAt(location.backup), 0u) << "nothing of it goes into a backup";
            }
            // One event gives one notice, which has to name both the store and the path where the
            // bad file now lies, so that the person can find it.
            const auto notices = StorageNotices::shared().takePending();
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_TRUE(noticeNames(notices, "items.json"));
            EXPECT_TRUE(noticeNames(notices, location.unreadable));

            // The edit replaces the whole list, so the result is {"NEW"} whether the load before
            // it gave the backup's "A" or the empty default.
            auto saved = ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [](HistoryList& list) {
                list = listOfOne("NEW");
                return true;
            });
            ASSERT_TRUE(saved.ok()) << saved.error().message;
            auto reread = ProtectedFile::read<HistoryList>(location);
            ASSERT_TRUE(reread.ok() && reread->has_value());
            EXPECT_EQ(uuidsOf(**reread), std::vector<std::string>{"NEW"});
        }
    }
}

// A save straight after another program put something else in place (without a load in between) must not
// replace it: it is kept for the load to set aside, and the backup stays the copy of the file it had.
TEST(StoreBadInput, ASaveLeavesAFileThatIsNoStoreAsItIs) {
    for (const auto& bad : badFiles()) {
        SCOPED_TRACE(bad.name);
        TempDir dir;
        ProtectedFile::Location location("items.json", dir.path());
        location.maxBytes = 1000;
        bad.make(location.file);
        writeText(location.backup, kOneItemList);
        // The save runs under the store's lock, and QM_TRY_STATUS hands its error out through the
        // lambda, so a refused save shows up as a failed result of withLock.
        const auto saved = ProtectedFile::withLock<bool>(location, [&]() -> Result<bool> {
            QM_TRY_STATUS(ProtectedFile::save(listOfOne("NEW"), location));
            return true;
        });
        EXPECT_FALSE(saved.ok());
        EXPECT_EQ(kindAt(location.file), bad.kind);
        // Only the regular file can be checked by its contents: opening the pipe would wait for a
        // writer, and /dev/zero has no end.
        if (bad.kind == S_IFREG) {
            EXPECT_EQ(readText(location.file).size(), 2002u);
        }
        EXPECT_EQ(readText(location.backup), kOneItemList);
    }
}

// Here the file is small and of the right kind but its JSON is cut short, so it is the parsing
// that fails. There is no backup either, and the read still succeeds.
TEST(StoreBadInput, TheSameFileSetAsideAgainIsToldOnce) {
    StorageNotices::shared().reset();
    TempDir dir;
    const ProtectedFile::Location location("pins.json", dir.path());
    for (int round = 0; round < 2; ++round) {
        writeText(location.file, "[{");
        ASSERT_TRUE(ProtectedFile::read<HistoryList>(location).ok());
        // The second round puts a new damaged file in place, and it ends up under the same name as
        // the first one did.
        EXPECT_EQ(readText(location.unreadable), "[{");
    }
    EXPECT_EQ(StorageNotices::shared().takePending().size(), 1u);
}

TEST(StoreBadInput, FullDiskKeepsTheStoredCopiesTellsOnceAndSavingResumes) {
    StorageNotices::shared().reset();
    TempDir dir;
    test::FaultyFileOperations files;
    // The location carries the faulty operations, so the reads and saves made with it can be made
    // to fail. readText and writeText are not given them and show what is really on disk.
    const ProtectedFile::Location location("session.json", dir.path(), files);
    writeText(location.file, kOneItemList);
    writeText(location.backup, kOneItemList);
    auto saveItem = [&](const std::string& uuid) {
        return ProtectedFile::modify<HistoryList>(location, [] { return HistoryList{}; }, [&](HistoryList& list) {
            list = listOfOne(uuid);
            return true;
        });
    };
    // Out of space at the backup's write, then at the file's write.
    for (const char* failing : {"session.backup.json", "/.session.json."}) {
        SCOPED_TRACE(failing);
        // Half of the data is written before ENOSPC comes back. A save that wrote straight into
        // session.json would leave it cut short, and the comparison below would show it. The
        // second name begins with a dot, so it meets the file written beside session.json and not
        // the store itself.
        files.failNext(Op::write, failing, 1, /*writeHalf=*/true, ENOSPC);
        EXPECT_FALSE(saveItem("LOST").ok());
        EXPECT_EQ(readText(location.file), kOneItemList);
    }
    auto read = ProtectedFile::read<HistoryList>(location);
    ASSERT_TRUE(read.ok() && read->has_value());
    EXPECT_EQ(uuidsOf(**read), std::vector<std::string>{"A"});
    // Two saves failed, yet one notice is pending. It names the folder, as the disk is what needs
    // attention and not one file.
    const auto notices = StorageNotices::shared().takePending();
    ASSERT_EQ(notices.size(), 1u) << "told once per run";
    EXPECT_TRUE(noticeNames(notices, dir.path()));

    // Space is back.
    ASSERT_TRUE(saveItem("B").ok());
    read = ProtectedFile::read<HistoryList>(location);
    ASSERT_TRUE(read.ok() && read->has_value());
    EXPECT_EQ(uuidsOf(**read), std::vector<std::string>{"B"});
    // After a save that lands, the backup holds the same bytes as the new file, not those of the
    // version before it.
    EXPECT_EQ(readText(location.backup), readText(location.file));
}

}  // namespace
}  // namespace quenmar
