// The downloads popover and the download flight of a workspace window, and the site icons its tabs find.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "web/BrowserDownloads.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "window/support/GtkTestSupport.h"
#include "support/LoopbackServer.h"
#include "window/web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// A handle with no transfer behind it. The test reports progress and completion to the store
// itself, passing this object's pointer to say which download is meant, and reads back only
// whether a cancel arrived.
class FakeDownload : public DownloadHandle {
public:
    void cancel() override { cancelled = true; }
    bool cancelled = false;
};

// Builds expected row text with GLib's own formatter, because its wording and decimal mark follow
// the running locale: 2'000'000 bytes reads as 2.0 MB in English but differently elsewhere.
std::string size(guint64 bytes) {
    gchar* text = g_format_size(bytes);
    std::string result(text);
    g_free(text);
    return result;
}

// A folder that can't be opened gives an empty set, just like an empty one, so callers can poll
// before the cache folder exists. The set also makes two listings comparable whatever order the
// directory returns.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) names.insert(name);
        g_dir_close(dir);
    }
    return names;
}

// The name is the key's SHA-256 in hex plus the extension, 64 + 4 = 68 characters. One differing
// byte in the key, such as a missing final slash, gives an unrelated name.
std::string cacheFileName(const std::string& key) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), -1);
    std::string name = std::string(digest) + ".png";
    g_free(digest);
    return name;
}

class WorkspaceDownloadsTest : public ::testing::Test {
protected:
    // The sidebar's own downloads button: the window's default arrangement.
    SidebarDownloadButton& sidebarButton() {
        auto* layout = dynamic_cast<SidebarWorkspaceLayout*>(&window->layout());
        EXPECT_NE(layout, nullptr);
        return layout->splitView().sidebar().downloadsButton();
    }

    void SetUp() override {
        ASSERT_TRUE(ensureGtk());  // also points page scripts at the source tree's resources
        server.route("/page", {200, "text/html", "<title>Files</title>files"});
        // The attachment header and binary type turn a navigation to this address into a download,
        // so the page that started it stays in the tab.
        server.route("/file.bin", {200, "application/octet-stream", std::string(200000, 'f'), {{"Content-Disposition", "attachment; filename=\"file.bin\""}}});
        window = &windows.make();
        window->open(server.url("/page"));
        // The flight test runs its script in this page, so it has to be loaded before a test body
        // starts.
        ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/page")));
    }
    // The animation setting belongs to the whole process and one test turns it off. Restoring it
    // here also covers a test that stopped early at a failed ASSERT.
    void TearDown() override {
        if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_enable_animations() = true;
    }

    // Declared before the windows and so destroyed after them: pages can still reach the server
    // while their windows close.
    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

TEST_F(WorkspaceDownloadsTest, ThePopoverListsARunningAndAFinishedDownload) {
    auto& downloads = BrowserDownloads::shared();
    // The store is shared by the process, so finished records left by earlier tests are dropped
    // first.
    downloads.clearFinished();
    const std::string folder = testHome() + "/Downloads";
    g_mkdir_with_parents(folder.c_str(), 0700);

    auto finished = std::make_shared<FakeDownload>();
    downloads.track(finished, server.url("/photo.png"));
    auto finishedPath = downloads.decideDestination(finished.get(), "photo.png");
    ASSERT_TRUE(finishedPath);
    // The fake writes nothing, so the test supplies the file. The temporary stream closes at the
    // end of this statement, which puts the bytes on disk before the download is reported
    // finished.
    std::ofstream(*finishedPath) << std::string(2'000'000, 'p');
    downloads.updateProgress(finished.get(), 2'000'000, 2'000'000);
    downloads.didFinish(finished.get());
    auto running = std::make_shared<FakeDownload>();
    downloads.track(running, server.url("/report.pdf"));
    ASSERT_TRUE(downloads.decideDestination(running.get(), "report.pdf"));
    downloads.updateProgress(running.get(), 1'200'000, 4'800'000);

    // A download that did not come from a page of this window flies nowhere.
    EXPECT_EQ(window->downloads().flight(), nullptr);
    // The sidebar shows the running download with its ring; the window's own button stays hidden.
    EXPECT_TRUE(sidebarButton().get_visible());
    // 1'200'000 / 4'800'000 is exactly 0.25, so comparing for equality is sound. The finished
    // download stays out of the ring: counting it would give 3.2 / 6.8, about 0.47.
    EXPECT_EQ(sidebarButton().progress(), std::optional<double>(0.25));
    EXPECT_FALSE(window->windowChrome().downloadsButton().get_visible());
    window->downloads().togglePopover();
    ASSERT_TRUE(waitUntil([&] { return window->windowChrome().isDownloadsPopoverVisible(); }));
    auto* list = window->windowChrome().downloadsList();
    ASSERT_NE(list, nullptr);
    auto rows = list->rows();
    // Fatal, because the rows are indexed below.
    ASSERT_GE(rows.size(), 2u);
    // Newest first.
    EXPECT_EQ(std::string(rows[0]->status().get_text()), size(1'200'000) + " of " + size(4'800'000));
    EXPECT_EQ(std::string(rows[0]->action().get_tooltip_text()), "Cancel download");
    EXPECT_TRUE(rows[0]->progress().get_visible());
    EXPECT_EQ(std::string(rows[1]->status().get_text()), size(2'000'000) + " · Completed");
    EXPECT_FALSE(rows[1]->progress().get_visible());
    EXPECT_TRUE(list->clearButton().get_sensitive());
    // Shown means seen.
    for (const auto& record : downloads.records()) EXPECT_TRUE(record->hasBeenViewed);
    ASSERT_TRUE(waitForPaint(*list));
    screenshotDisplay("workspace-downloads-popover");

    // The running download's button cancels it; the downloads button toggles the popover closed.
    g_signal_emit_by_name(list->rows()[0]->action().gobj(), "clicked");
    EXPECT_TRUE(running->cancelled);
    // Cancelling the fake only sets its flag, so the test has to tell the store that the transfer
    // ended.
    downloads.didFail(running.get(), true, "");
    settleMainLoop();
    // The popover may or may not have survived the cancel. Opening it only when closed makes the
    // next toggle a closing one.
    if (!window->windowChrome().isDownloadsPopoverVisible()) window->downloads().togglePopover();
    ASSERT_TRUE(waitUntil([&] { return window->windowChrome().isDownloadsPopoverVisible(); }));
    window->downloads().togglePopover();
    EXPECT_TRUE(waitUntil([&] { return !window->windowChrome().isDownloadsPopoverVisible(); }));
}

TEST_F(WorkspaceDownloadsTest, ADownloadFromAPageFliesToTheButtonUnlessMotionIsReduced) {
    auto& downloads = BrowserDownloads::shared();
    auto settings = Gtk::Settings::get_default();
    ASSERT_TRUE(settings);
    settings->property_gtk_enable_animations() = true;
    const auto before = downloads.records().size();
    evaluate(window->webView(), "location.href = '/file.bin'; true");
    ASSERT_TRUE(waitUntil([&] { return window->downloads().flight() != nullptr; }));
    EXPECT_TRUE(sidebarButton().get_visible());
    EXPECT_FALSE(window->windowChrome().downloadsButton().get_visible());
    // It ends by itself.
    EXPECT_TRUE(waitUntil([&] { return window->downloads().flight() == nullptr; }));

    // Switched off only after the first flight has ended, so a flight seen later could only belong
    // to the second download.
    settings->property_gtk_enable_animations() = false;
    const auto count = downloads.records().size();
    EXPECT_GT(count, before);
    evaluate(window->webView(), "location.href = '/file.bin?again'; true");
    // The new record proves the second download began; without it, the missing flight below would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return downloads.records().size() > count; }));
    letTimePass(0.3);  // no flight starts with animations off
    EXPECT_EQ(window->downloads().flight(), nullptr);
}

TEST(WorkspaceIconsTest, VisitedSitesLeaveIconsInTheCacheAndPrivateTabsNone) {
    ASSERT_TRUE(ensureGtk());  // also points page scripts at the source tree's resources
    LoopbackServer server;
    server.route("/icon-page", {200, "text/html", "<html><head><title>Icon</title><link rel=icon href=/site.png></head>icon</html>"});
    server.route("/site.png", {200, "image/png", test::pngOfColour(0xff0000ff, 32)});
    server.route("/private-page", {200, "text/html", "<html><head><title>Secret</title><link rel=icon href=/secret.png></head>secret</html>"});
    server.route("/secret.png", {200, "image/png", test::pngOfColour(0x00ff00ff, 32)});
    TestWindows windows;
    auto& window = windows.make();
    const std::string folder = std::string(g_get_user_cache_dir()) + "/org.quenmar.Quenmar/WebsiteFavicons";

    window.open(server.url("/icon-page"));
    ASSERT_TRUE(waitForLoad(*window.selectedTab(), server.url("/icon-page")));
    const auto pageFile = cacheFileName(server.url("/icon-page"));
    const auto originFile = cacheFileName("origin:" + server.url("/"));
    // Two files are expected per visit, one keyed by the page address and one by the site's root.
    // Both must exist before the listing below is taken, or a late write from this tab would look
    // like the private tab's.
    ASSERT_TRUE(waitUntil([&] {
        auto files = filesIn(folder);
        return files.count(pageFile) && files.count(originFile);
    })) << folder;
    // The tab shows it.
    EXPECT_TRUE(waitUntil([&] { return window.layout().presentation().tabs.at(0).favicon != nullptr; }));

    const auto before = filesIn(folder);
    window.newBrowserTab(true);
    window.open(server.url("/private-page"), true);
    ASSERT_TRUE(window.selectedTab()->isPrivate());
    ASSERT_TRUE(waitForLoad(*window.selectedTab(), server.url("/private-page")));
    // Once the icon has been requested, its absence from the cache can't be explained by the page
    // never asking for it.
    ASSERT_TRUE(waitUntil([&] { return server.wasRequested("/secret.png"); }));
    letTimePass(1.0);  // as long as an ordinary icon took to be written, and more
    // Comparing whole listings catches a new file under any key, not just the two names worked out
    // above.
    EXPECT_EQ(filesIn(folder), before);
}

}  // namespace
}  // namespace quenmar::test
