// Attachments download into the chosen folder; private tabs leave nothing in the persistent stores.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "foundation/NotificationCenter.h"
#include "web/BrowserDownloads.h"
#include "support/LoopbackServer.h"
#include "window/web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// The names in the folder, sorted because g_dir_read_name gives them in no fixed order. A folder
// that cannot be opened counts as empty, so callers may ask before the first download has created
// it.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) names.push_back(name);
        g_dir_close(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether any file below the folder contains the text.
bool anyFileContains(const std::string& folder, const std::string& text) {
    // Searches depth first. Folders and files that cannot be opened count as not containing the
    // text, so a file that vanishes during the walk does no harm.
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        std::string path = folder + "/" + name;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            found = found || anyFileContains(path, text);
            continue;
        }
        gchar* contents = nullptr;
        gsize length = 0;
        if (g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
            // The string is built with the length, so the search goes on past null bytes in binary
            // files such as databases.
            found = found || std::string(contents, length).find(text) != std::string::npos;
            g_free(contents);
        }
    }
    g_dir_close(dir);
    return found;
}

// Downloads the same attachment twice and then one whose connection breaks, all into one chosen
// folder. The first two must end as separate files, the third as a failure without a file.
TEST(DownloadsTest, AttachmentsLandInTheFolderWithUniqueNamesAndCutDownloadsLeaveNothing) {
    ensureWebEnvironment();
    std::string folder = testHome() + "/Chosen Downloads";
    BrowserSettings::shared().setDownloadDirectory(folder);
    LoopbackServer server;
    server.route("/r.txt", {200, "text/plain", std::string(300000, 'r'), {{"Content-Disposition", "attachment; filename=\"r.txt\""}}});
    HttpResponse cut{200, "application/octet-stream", std::string(500000, 'c'),
                             {{"Content-Disposition", "attachment; filename=\"cut.bin\""}}};
    // The server closes after 20000 of the 500000 bytes, so this download starts normally and
    // breaks midway.
    cut.closeAfterBytes = 20000;
    server.route("/cut.bin", cut);
    auto& downloads = BrowserDownloads::shared();
    std::vector<std::int64_t> progress;
    // Each change notification records the byte count of the newest download, which snapshots()
    // puts first.
    auto token = NotificationCenter::defaultCenter().addObserver(kQuenmarDownloadsDidChange, [&](const Notification&) {
        auto snapshots = downloads.snapshots();
        if (!snapshots.empty()) progress.push_back(snapshots.front().completedBytes);
    });

    // Declared after the server, so the windows are destroyed while it still exists.
    TestWindows windows;
    auto& window = windows.make();
    auto& tab = *window.selectedTab();
    // The download list is shared by the process and may hold records from earlier tests, so the
    // test counts from here.
    auto before = downloads.records().size();
    // Waits until at least count records were added since the start and none of those is still
    // active. The count is cumulative: with 4 records before, finished(2) needs 6 and checks
    // indices 4 and 5. New records are appended, while snapshots() has the newest first.
    auto finished = [&](std::size_t count) {
        return waitUntil([&] {
            if (downloads.records().size() < before + count) return false;
            for (std::size_t i = before; i < downloads.records().size(); ++i)
                if (downloads.records()[i]->state.isActive()) return false;
            return true;
        });
    };
    tab.browser().load(server.url("/r.txt"));
    ASSERT_TRUE(finished(1));
    tab.browser().load(server.url("/r.txt"));
    ASSERT_TRUE(finished(2));
    // The second r.txt finds its name taken and becomes "r (1).txt". That sorts first because a
    // space comes before a full stop.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"r (1).txt", "r.txt"}));
    auto newest = downloads.snapshots().front();
    EXPECT_EQ(newest.state.kind, BrowserDownloads::StateKind::completed);
    EXPECT_EQ(newest.name, "r (1).txt");
    EXPECT_EQ(newest.completedBytes, 300000);
    EXPECT_EQ(newest.destination, folder + "/r (1).txt");
    EXPECT_EQ(newest.sourceURL, server.url("/r.txt"));
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 300000);

    tab.browser().load(server.url("/cut.bin"));
    ASSERT_TRUE(finished(3));
    auto broken = downloads.snapshots().front();
    EXPECT_EQ(broken.state.kind, BrowserDownloads::StateKind::failed) << broken.state.message;
    EXPECT_FALSE(broken.state.message.empty());
    // The cut download's partial file goes away.
    EXPECT_TRUE(waitUntil([&] { return filesIn(folder) == std::vector<std::string>{"r (1).txt", "r.txt"}; })) << filesIn(folder).size();
}

// Sets one cookie in a private tab and one in an ordinary tab, then searches every file below the
// test home for their values. The ordinary cookie is the control: finding it shows that cookies
// are written there and that the search works.
TEST(PrivateTabTest, WritesNothingToThePersistentStores) {
    LoopbackServer server;
    // The max-age matters: a cookie without a lifetime lasts for the session only and would not be
    // written to disk even in an ordinary tab.
    server.route("/private", {200, "text/html", "<title>Private</title><script>document.cookie = 'privatekey=privatevalue4711; max-age=86400';</script>"});
    server.route("/normal", {200, "text/html", "<title>Normal</title><script>document.cookie = 'normalkey=normalvalue0815; max-age=86400';</script>"});
    TestWindows windows;
    auto& window = windows.make();
    auto* privateTab = window.openBackgroundTab(server.url("/private"), true);
    ASSERT_TRUE(privateTab->isPrivate());
    ASSERT_TRUE(waitUntil([&] { return evaluate(privateTab->webView().view(), "document.cookie") == "privatekey=privatevalue4711"; }));
    EXPECT_TRUE(waitUntil([&] { return privateTab->title() == "Private"; }));
    auto& normal = *window.selectedTab();
    normal.browser().load(server.url("/normal"));
    // Both pages come from the same host, so the exact match also shows that the private cookie is
    // not visible in the ordinary tab.
    ASSERT_TRUE(waitUntil([&] { return evaluate(normal.webView().view(), "document.cookie") == "normalkey=normalvalue0815"; }));
    EXPECT_FALSE(normal.isPrivate());

    // The ordinary tab's cookie reaches the disk; the private one never does.
    ASSERT_TRUE(waitUntil([&] { return anyFileContains(testHome(), "normalvalue0815"); }));
    letTimePass(1.0);  // the private cookie had as long as the ordinary one to be written, and more
    EXPECT_FALSE(anyFileContains(testHome(), "privatevalue4711"));

    // A page opened from the private tab shares its store.
    auto sibling = privateTab->makeSiblingConfiguration();
    EXPECT_EQ(sibling.session.get(), privateTab->webView().session());
    // A private tab opened on its own, not from the first one, gets a separate session, so two
    // private tabs do not share cookies.
    auto* second = window.openBackgroundTab(server.url("/normal"), true);
    EXPECT_NE(second->webView().session(), privateTab->webView().session());
}

}  // namespace
}  // namespace quenmar::test
