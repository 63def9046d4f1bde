/*
 * Checks what a row of the downloads list shows, worked out from a plain snapshot of the download
 * without any view. State, byte counts and message decide the status text, the button and the
 * progress bar. The menu also depends on whether the file is still there and whether a source
 * address is known.
 */
#include "web/DownloadsListContent.h"

#include <gtest/gtest.h>

// Sizes are written with a no-break space between number and unit.
namespace quenmar {
namespace {
using Kind = BrowserDownloads::StateKind;

// Leaves destination and source address unset; tests that need them fill them in afterwards.
DownloadSnapshot snapshot(Kind kind, std::int64_t completed = 0, std::int64_t total = 0, std::string message = "") {
    DownloadSnapshot result;
    result.id = "A";
    result.name = "report.pdf";
    result.state = {kind, std::move(message)};
    result.completedBytes = completed;
    result.totalBytes = total;
    return result;
}

TEST(DownloadsListContent, StatusButtonAndProgressByState) {
    // A total of 0 means the size is unknown, so the bar is indeterminate and its fraction stays
    // 0. More bytes than announced, 7 of 5 MB, keep the true numbers in the text but hold the
    // fraction at 1. Units are decimal: 4096 bytes read as 4.1 kB. Cancelling keeps the progress
    // reached, 10 / 20 = 0.5.
    struct Case {
        DownloadSnapshot snapshot;
        std::string status;
        DownloadRowButton button;
        bool progressVisible, indeterminate;
        double fraction;
    } cases[] = {
        {snapshot(Kind::waiting), "Starting…", DownloadRowButton::cancel, true, true, 0},
        {snapshot(Kind::downloading, 1'200'000, 5'000'000), "1.2\u00a0MB of 5.0\u00a0MB", DownloadRowButton::cancel, true, false, 0.24},
        {snapshot(Kind::downloading, 7'000'000, 5'000'000), "7.0\u00a0MB of 5.0\u00a0MB", DownloadRowButton::cancel, true, false, 1},
        {snapshot(Kind::downloading, 4096, 0), "4.1\u00a0kB downloaded", DownloadRowButton::cancel, true, true, 0},
        {snapshot(Kind::cancelling, 10, 20), "Cancelling…", DownloadRowButton::cancelDisabled, true, false, 0.5},
        {snapshot(Kind::completed, 2'500'000, 2'500'000), "2.5\u00a0MB · Completed", DownloadRowButton::reveal, false, false, 0},
        {snapshot(Kind::completed, 0, 0), "Completed", DownloadRowButton::reveal, false, false, 0},
        {snapshot(Kind::cancelled), "Cancelled", DownloadRowButton::none, false, false, 0},
        {snapshot(Kind::failed, 0, 0, "Disk full"), "Failed: Disk full", DownloadRowButton::none, false, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(downloadStatusText(c.snapshot), c.status);
        EXPECT_EQ(downloadRowButton(c.snapshot), c.button) << c.status;
        const auto progress = downloadProgress(c.snapshot);
        EXPECT_EQ(progress.visible, c.progressVisible) << c.status;
        EXPECT_EQ(progress.indeterminate, c.indeterminate) << c.status;
        EXPECT_DOUBLE_EQ(progress.fraction, c.fraction) << c.status;
    }
}

TEST(DownloadsListContent, RowMenus) {
    auto cancelling = snapshot(Kind::cancelling);
    auto menu = downloadRowMenu(cancelling, false);
    // The size is asserted first because the checks below index into the menu, and a shorter one
    // would be read past its end.
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].title, "Cancel Download");
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_TRUE(menu[1].title.empty());

    auto done = snapshot(Kind::completed, 5, 5);
    done.destination = "/tmp/report.pdf";
    menu = downloadRowMenu(done, false);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_FALSE(menu[0].enabled) << "a moved file cannot be opened";
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_FALSE(menu[2].enabled) << "no source address";
    EXPECT_TRUE(menu[3].enabled);
    done.sourceURL = "https://example.com/report.pdf";
    // The flag now says the file exists and the address is set, so the three entries refused above
    // become available.
    menu = downloadRowMenu(done, true);
    EXPECT_TRUE(menu[0].enabled && menu[1].enabled && menu[2].enabled);
}

TEST(DownloadsListContent, RowsAndClearing) {
    auto a = snapshot(Kind::downloading), b = snapshot(Kind::completed);
    b.id = "B";
    EXPECT_TRUE(sameDownloadRows({a, b}, {a, b}));
    // The same rows in another order do not count as the same, nor does a list of another length.
    EXPECT_FALSE(sameDownloadRows({a, b}, {b, a}));
    EXPECT_FALSE(sameDownloadRows({a}, {a, b}));
    EXPECT_FALSE(hasFinishedDownload({a}));
    EXPECT_TRUE(hasFinishedDownload({a, b}));
}

}  // namespace
}  // namespace quenmar
