// A workspace window turned into a single-site app window, in the test process: its chrome, and the
// offline copy of its entry page with the history items that show it.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "data/SettingsAddressResolver.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

TEST(AppWindow, ShowsTheOfflineCopyWhileTheSiteIsUnreachable) {
    ensureWebEnvironment();
    TempDir dir;
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
    installItemAddressResolver();
    auto server = std::make_unique<LoopbackServer>();
    server->route("/notes", HttpResponse::page("Notes Live"));
    server->route("/other", HttpResponse::page("Other Page"));
    const std::string entry = server->url("/notes");

    TestWindows windows;
    auto& window = windows.make();
    window.appMode().offlineCopy().appFolder = [&](const std::string&) { return std::optional<std::string>(dir.path()); };
    auto item = std::make_shared<QMItem>("CCCCCCCC-0000-4000-8000-000000000000", "url", entry);
    item->cacheOffline = true;
    window.configureAsApp(item, "Notes.app");
    EXPECT_TRUE(window.isApp());
    EXPECT_FALSE(window.pageArea().isTutorialVisible());
    EXPECT_FALSE(window.layout().areTabsVisible());
    EXPECT_TRUE(window.window().lookup_action("editApp"));
    ASSERT_TRUE(window.openTypedAddress(item, std::nullopt));
    auto& tab = *window.selectedTab();
    ASSERT_TRUE(waitForLoad(tab, entry));
    const auto snapshot = dir.file("snapshot.json");
    ASSERT_TRUE(waitUntil([&] { return FileOperations::system().isRegularFile(snapshot); }));
    EXPECT_FALSE(window.appMode().offlineCopy().showingCopy(tab));

    // A page other than the entry page is not stored.
    writeText(snapshot, readText(snapshot));
    const auto stored = readText(snapshot);
    webkit_web_view_load_uri(tab.webView().view(), server->url("/other").c_str());
    ASSERT_TRUE(waitForLoad(tab, server->url("/other")));
    letTimePass(0.3);  // no snapshot follows
    EXPECT_EQ(readText(snapshot), stored);

    server.reset();
    ASSERT_TRUE(window.openTypedAddress(item, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return window.appMode().offlineCopy().showingCopy(tab) && isIdle(tab.webView().view()); }));
    EXPECT_FALSE(tab.loadError) << "the copy stands in for the error view";
    EXPECT_EQ(tab.webView().uri(), entry);
    EXPECT_TRUE(waitUntil([&] { return window.window().get_title() == "Notes Live"; }));
    EXPECT_EQ(readText(snapshot), stored) << "the copy is not stored again";

    // Back to the live page's item leaves the copy; forward to it shows it again.
    webkit_web_view_go_back(tab.webView().view());
    ASSERT_TRUE(waitUntil([&] { return !window.appMode().offlineCopy().showingCopy(tab) && isIdle(tab.webView().view()); }));
    webkit_web_view_go_forward(tab.webView().view());
    EXPECT_TRUE(waitUntil([&] { return window.appMode().offlineCopy().showingCopy(tab) && isIdle(tab.webView().view()); }));
    // Opening the address again while the copy shows: the failure brings the copy back, not the error view.
    ASSERT_TRUE(window.openTypedAddress(item, std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return window.appMode().offlineCopy().showingCopy(tab) && isIdle(tab.webView().view()); }));
    EXPECT_FALSE(tab.loadError);

    // A popup of the app shows the error view.
    auto& popup = windows.make(true);
    popup.configureAsApp(item, "Notes.app");
    popup.appMode().offlineCopy().appFolder = window.appMode().offlineCopy().appFolder;
    ASSERT_TRUE(popup.openTypedAddress(item, std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return popup.selectedTab()->loadError.has_value(); }));
    EXPECT_FALSE(popup.appMode().offlineCopy().showingCopy(*popup.selectedTab()));
    BrowserSettings::setShared(nullptr);
}

TEST(AppWindow, TakesTheStoredFrameAndStoresItAfterAResize) {
    ensureWebEnvironment();
    TempDir dir;
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
    auto& storage = BrowserSettings::shared().storage();
    TestWindows windows;
    auto item = std::make_shared<QMItem>("CCCCCCCC-0000-4000-8000-000000000001", "url", "http://127.0.0.1:9/");

    // Frames that do not parse or have no size leave the window as it is.
    for (const char* unusable : {"no frame", "{{0, 0}, {0, 480}}", "{{0, 0}, {640, -1}}"}) {
        storage.set("window.frame", unusable);
        auto& window = windows.make();
        int width = 0, height = 0;
        window.window().get_default_size(width, height);
        window.configureAsApp(item, "Notes.app");
        int afterWidth = 0, afterHeight = 0;
        window.window().get_default_size(afterWidth, afterHeight);
        EXPECT_EQ(afterWidth, width) << unusable;
        EXPECT_EQ(afterHeight, height) << unusable;
    }

    storage.set("window.frame", "{{10, 20}, {640, 480}}");
    auto& window = windows.make();
    window.configureAsApp(item, "Notes.app");
    int width = 0, height = 0;
    window.window().get_default_size(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    // A resize is stored half a second after it ends.
    window.window().set_default_size(700, 500);
    letTimePass(0.2, 0.4);  // less than the half second: nothing may be stored yet
    EXPECT_EQ(storage.string("window.frame"), std::optional<std::string>("{{10, 20}, {640, 480}}")) << "not before half a second";
    EXPECT_TRUE(waitUntil([&] {
        const auto frame = rectFromString(storage.string("window.frame").value_or(""));
        return frame && frame->width == 700 && frame->height == 500;
    })) << storage.string("window.frame").value_or("");
    BrowserSettings::setShared(nullptr);
}

}  // namespace
}  // namespace quenmar::test
