#include "web/BrowserDownloads.h"

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using Kind = BrowserDownloads::StateKind;

struct FakeDownload : DownloadHandle {
    int cancels = 0;
    void cancel() override { ++cancels; }
};

class BrowserDownloadsTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeDownload> start(const std::string& url = "https://a.test/files/r.txt") {
        auto download = std::make_shared<FakeDownload>();
        downloads.track(download, url);
        return download;
    }
    std::string folder() const { return dir.file("Downloads"); }

    test::TempDir dir;
    test::FaultyFileOperations files;
    BrowserDownloads downloads{files, [this] { return folder(); }};
    std::vector<std::string> posted;
    ObserverToken changes = NotificationCenter::defaultCenter().addObserver(
        kQuenmarDownloadsDidChange, [this](const Notification&) { posted.push_back("change"); }, &downloads);
    ObserverToken starts = NotificationCenter::defaultCenter().addObserver(
        kQuenmarDownloadDidStart,
        [this](const Notification& n) { posted.push_back("start:" + n.userInfo["name"].get<std::string>()); },
        &downloads);
};

TEST(DownloadFileNames, AreSanitised) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"...hidden.txt", "hidden.txt"},
        {"a/b\\c:d.txt", "a-b-c-d.txt"},
        {" . . ", "Download"},
        {"....", "Download"},
        {"ab\u202Ecd\x01.txt", "abcd.txt"},
        {"x." + std::string(40, 'e'), "x." + std::string(32, 'e')},
        {std::string(300, 'b') + ".txt", std::string(180, 'b') + ".txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserDownloads::sanitizedFileName(c.in), c.out) << c.in;
}

TEST_F(BrowserDownloadsTest, TrackingNamesTheRecordAndPostsChangeThenStart) {
    start();
    start("https://a.test");
    start("https://a.test/");
    EXPECT_EQ(posted, (std::vector<std::string>{"change", "start:r.txt", "change", "start:Download", "change", "start:-"}));
    auto snapshots = downloads.snapshots();
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots.back().name, "r.txt");  // newest first
    EXPECT_EQ(snapshots.back().state.kind, Kind::waiting);
}

TEST_F(BrowserDownloadsTest, RepeatedNamesGetNumbersWhileRunningOrPresent) {
    auto first = start(), second = start(), third = start();
    EXPECT_EQ(downloads.decideDestination(first.get(), "r.txt"), folder() + "/r.txt");
    EXPECT_EQ(downloads.decideDestination(second.get(), "R.TXT"), folder() + "/R (1).TXT");
    EXPECT_EQ(downloads.decideDestination(third.get(), "r.txt"), folder() + "/r (2).txt");
    EXPECT_EQ(downloads.decideDestination(third.get(), "r.txt"), std::nullopt);  // asked twice

    test::writeText(folder() + "/r.txt", "done");
    downloads.didFinish(first.get());
    EXPECT_EQ(downloads.uniqueDestination("r.txt").value(), folder() + "/r (3).txt");  // the file is there
    (void)files.removeFile(folder() + "/r.txt");
    EXPECT_EQ(downloads.uniqueDestination("r.txt").value(), folder() + "/r.txt");
}

TEST_F(BrowserDownloadsTest, FailuresAndCancellationsRemoveThePartialFile) {
    auto failing = start(), cancelled = start();
    auto path = *downloads.decideDestination(failing.get(), "r.txt");
    test::writeText(path, "half");
    downloads.updateProgress(failing.get(), 4, 8);
    EXPECT_EQ(downloads.activeProgress(), std::nullopt);  // the other one has no size yet
    downloads.didFail(failing.get(), false, "Connection lost");
    EXPECT_FALSE(files.exists(path));
    auto record = downloads.snapshots().back();
    EXPECT_EQ(record.state, (BrowserDownloads::State{Kind::failed, "Connection lost"}));
    EXPECT_EQ(record.completedBytes, 4);

    auto other = *downloads.decideDestination(cancelled.get(), "c.txt");
    test::writeText(other, "part");
    auto id = downloads.snapshots().front().id;
    downloads.cancel(id);
    EXPECT_EQ(cancelled->cancels, 1);
    EXPECT_EQ(downloads.record(id)->state.kind, Kind::cancelling);
    downloads.didFail(cancelled.get(), true, "");
    EXPECT_EQ(downloads.record(id)->state.kind, Kind::cancelled);
    EXPECT_FALSE(files.exists(other));
    downloads.cancel(id);  // finished: nothing
    EXPECT_EQ(cancelled->cancels, 1);
}

TEST_F(BrowserDownloadsTest, FolderThatCannotBeMadeFailsTheDownload) {
    files.failNext(test::FaultyFileOperations::Operation::createDirectories);
    auto download = start();
    EXPECT_EQ(downloads.decideDestination(download.get(), "r.txt"), std::nullopt);
    EXPECT_EQ(downloads.snapshots().front().state.kind, Kind::failed);
}

TEST_F(BrowserDownloadsTest, ProgressAndPruning) {
    auto a = start(), b = start();
    downloads.updateProgress(a.get(), 50, 100);
    downloads.updateProgress(b.get(), 150, 300);
    EXPECT_DOUBLE_EQ(*downloads.activeProgress(), 0.5);

    for (int i = 0; i < 21; ++i) {
        auto d = start();
        downloads.didFinish(d.get());
    }
    EXPECT_EQ(downloads.records().size(), 22u);  // 20 finished + 2 active
    EXPECT_EQ(downloads.activeDownloadCount(), 2u);
    downloads.clearFinished();
    EXPECT_EQ(downloads.records().size(), 2u);

    auto id = downloads.records().front()->id;
    downloads.remove(id);
    EXPECT_EQ(a->cancels, 1);
    EXPECT_EQ(downloads.record(id), nullptr);
    downloads.didFail(a.get(), true, "");  // still followed in the background
    EXPECT_EQ(downloads.records().size(), 1u);
}

TEST_F(BrowserDownloadsTest, StatusTitles) {
    BrowserDownloads::Record record;
    record.name = "r.txt";
    record.state.kind = Kind::downloading;
    record.completedBytes = 1;
    record.totalBytes = 3;
    EXPECT_EQ(BrowserDownloads::statusTitle(record), "r.txt — 33%");
    record.totalBytes = 0;
    EXPECT_EQ(BrowserDownloads::statusTitle(record), "r.txt — Downloading…");
    record.state = {Kind::failed, "x"};
    EXPECT_EQ(BrowserDownloads::statusTitle(record), "r.txt — Failed");
}

}  // namespace
}  // namespace quenmar
