// Single-site apps with the real program: made through the create-app window, launched from their bundle,
// kept apart from the browser's cookies, shown from their offline copy, and rebuilt by a newer browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "base/LaunchMode.h"
#include "data/SettingsAddressResolver.h"
#include "data/AppStorage.h"
#include "data/GeneratedAppBundle.h"
#include "data/IcnsFile.h"
#include "data/QMItem.h"
#include "data/gtk/CreateAppWindowController.h"
#include "foundation/Dialogs.h"
#include "support/AppBundleFixtures.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {
namespace fs = std::filesystem;
using test::HttpRequest;
using test::HttpResponse;
using test::LoopbackServer;
using test::ProgramHarness;
using test::letTimePass;
using test::waitUntil;

// Max-Age makes this a cookie that outlives the process that received it: the app's sign-in is
// looked for again after the app was terminated and launched anew. Path=/ lets a cookie set at one
// address go to the others on the same server, so one set at /login is also sent to /check.
HttpResponse pageSettingCookie(const std::string& title, const std::string& cookie) {
    auto response = HttpResponse::page(title);
    response.headers.push_back({"Set-Cookie", cookie + "; Path=/; Max-Age=86400"});
    return response;
}

// Without a request this returns a placeholder that holds no cookie, so a check that a cookie is
// present fails and prints it. A check that a cookie is absent would pass on it, so callers first
// wait until the server has seen the path.
std::string cookiesOfLast(const LoopbackServer& server, const std::string& path) {
    auto requests = server.requestsFor(path);
    return requests.empty() ? "<no request>" : requests.back().header("cookie");
}

// This process acts on the harness's home, so the window writes where the launched programs read.
void useHarnessHome(const ProgramHarness& harness) {
    ::setenv("HOME", harness.home().c_str(), 1);
    ::setenv("XDG_DATA_HOME", harness.dataHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", harness.configHome().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", harness.cacheHome().c_str(), 1);
}

// The save dialog of the create-app window, once it shows.
GtkFileChooser* findSaveDialog() {
    // Stays null when the wait runs out, so the caller has to check it. The pointer returned
    // carries no reference of its own; the dialog lives on as one of GTK's toplevels.
    GtkFileChooser* found = nullptr;
    test::waitUntil([&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint n = 0; n < g_list_model_get_n_items(toplevels) && !found; ++n) {
            // The list model hands out a new reference for each item, released at the end of the
            // loop body whether or not the window matched.
            auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, n));
            if (GTK_IS_FILE_CHOOSER(window) && gtk_widget_get_visible(window)) {
                // Ready once it has taken the proposed folder.
                if (GFile* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window))) {
                    found = GTK_FILE_CHOOSER(window);
                    g_object_unref(folder);
                }
            }
            g_object_unref(window);
        }
        return found != nullptr;
    });
    return found;
}

// Gives each test a home of its own and points both this process and the programs it launches at
// it, so what one writes the other reads. Process-wide state (environment, settings, address
// resolver, dialogs) is replaced in SetUp and put back or cleared in TearDown.
class SingleSiteAppProgram : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // TearDown can unset it again.
            savedEnvironment.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // Comes after the loop above, which must read the old values before they are overwritten.
        useHarnessHome(harness);
        ASSERT_TRUE(test::ensureGtk()) << "no display";
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(harness.home() + "/test-settings.json")));
        installItemAddressResolver();
        // The shared pointer refers to a member of this fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        Dialogs::setShared(&dialogs);
    }
    void TearDown() override {
        // An alert raised by code in this process fails the test even when its other expectations
        // hold, and the text of the alert says why.
        for (const auto& alert : dialogs.alerts()) ADD_FAILURE() << "alert: " << alert.title << " / " << alert.detail;
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
        setItemAddressResolver(nullptr);
        for (const auto& [name, value] : savedEnvironment) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment;
    ProgramHarness harness;
    ScriptedDialogs dialogs;
    // Built from the harness's data home, so it must stay declared after harness: members are
    // initialised in the order they are declared.
    DataDirectory data{harness.dataHome(), std::string("org.quenmar.Quenmar")};
};

// One story in four steps, each resting on the one before: the browser gets its cookie, the app is
// made, the app gets a cookie of its own, and the edited app is launched again. The first browser
// process runs throughout, so both cookie stores are in use side by side.
TEST_F(SingleSiteAppProgram, MadeThroughTheWindowRunsInItsOwnWindowWithItsOwnCookies) {
    LoopbackServer server;
    server.route("/login", pageSettingCookie("Browser Login", "browser=1"));
    server.route("/check", HttpResponse::page("Browser Check"));
    server.route("/mail", pageSettingCookie("Mail Live", "app=1"));

    // The browser signs in first.
    const pid_t browser = harness.launch({server.url("/login")});
    ASSERT_TRUE(harness.waitForWindowTitle("Browser Login", 30)) << harness.output(browser);

    // Make the app through the window: name, address, icon, separate cookies; the save dialog proposes
    // the name in ~/Applications.
    auto controller = CreateAppWindowController::create();
    controller->sourceBundle = ProgramHarness::builtBundle();
    // The window writes through the fixture's data directory, which is why the manifest and the
    // icon can be read below the harness's data home further down.
    controller->appData = &data;
    controller->loadWindow();
    controller->registerAsOpen();
    controller->showWindow();
    controller->nameField().set_text("Mail");
    controller->urlEntry().setText(server.url("/mail"));
    controller->isolateCookiesOption().set_active(true);
    const auto png = test::makePng(300, 300);
    controller->setIconImage(Gdk::Texture::create_from_bytes(Glib::Bytes::create(png.data(), png.size())));
    ASSERT_TRUE(test::waitForPaint(*controller->window()));
    controller->createApp();
    // The dialog comes up without blocking createApp(), so the test can look for it and answer it
    // from here.
    GtkFileChooser* dialog = findSaveDialog();
    ASSERT_TRUE(dialog) << "no save dialog";
    GFile* folder = gtk_file_chooser_get_current_folder(dialog);
    ASSERT_TRUE(folder);
    char* folderPath = g_file_get_path(folder);
    EXPECT_EQ(std::string(folderPath), harness.home() + "/Applications");
    g_free(folderPath);
    g_object_unref(folder);
    char* proposed = gtk_file_chooser_get_current_name(dialog);
    EXPECT_STREQ(proposed, "Mail.app");
    g_free(proposed);
    // Answers as the accept button would, leaving folder and name as proposed; the bundle path
    // below is made of just these two.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    const auto bundle = harness.home() + "/Applications/Mail.app";
    // The window hides when the app has been made, so the files are looked at after this wait and
    // not before.
    EXPECT_TRUE(test::waitUntil([&] { return !controller->window()->get_visible(); }));
    EXPECT_EQ(controller->errorLabel().get_text(), "");
    const auto appFolder = harness.dataDirectory() + "/Data/Apps/Mail.app";
    ASSERT_TRUE(GeneratedAppBundle::isValidAppBundle(bundle)) << harness.runCommand("find " + harness.home() + "/Applications -maxdepth 3");
    EXPECT_TRUE(GeneratedAppBundle::hasCustomIcon(bundle));
    const auto manifest = nlohmann::json::parse(test::readText(appFolder + "/manifest.json"));
    EXPECT_EQ(manifest["content"], server.url("/mail"));
    EXPECT_EQ(manifest["windowStyle"], "benzeless");
    EXPECT_EQ(manifest["isolatedCookies"], true);
    EXPECT_EQ(manifest["cacheOffline"], false);
    // Asserted because the next line converts the value to a string, which throws when the key is
    // missing and the value is null.
    ASSERT_TRUE(manifest.contains("dataStoreID"));
    // Kept to compare with the manifest after the edit: the same identifier there means the same
    // cookies.
    const std::string dataStoreID = manifest["dataStoreID"];
    auto icon = icns::read(test::readText(appFolder + "/AppIcon.icns"));
    ASSERT_TRUE(icon.ok());
    // The single 300 by 300 picture given to the window becomes ten entries in the stored icon
    // file.
    EXPECT_EQ(icon->size(), 10u);
    const GeneratedAppBundle::Environment environment{&FileOperations::system(), harness.dataHome() + "/applications"};
    const auto desktop = GeneratedAppBundle::desktopEntryPath(bundle, environment);
    ASSERT_TRUE(fs::exists(desktop));
    EXPECT_NE(test::readText(desktop).find("Mail.app/Contents/MacOS/quenmar"), std::string::npos);
    EXPECT_FALSE(controller->window()->get_visible());

    // The new bundle opens its address in an app window, without the browser's cookie.
    const pid_t app = harness.launch({}, bundle);
    ASSERT_TRUE(server.waitForRequest("/mail", 30)) << harness.output(app);
    // The title comes from the response that also carries app=1, so once it shows the cookie has
    // reached the app and the app can be terminated.
    ASSERT_TRUE(harness.waitForWindowTitle("Mail Live", 30)) << harness.output(app);
    harness.screenshot("single-site-app-window");
    EXPECT_EQ(cookiesOfLast(server, "/mail").find("browser=1"), std::string::npos) << cookiesOfLast(server, "/mail");
    EXPECT_EQ(harness.terminate(app), 0) << harness.output(app);

    // The browser still has its own cookie and never sees the app's.
    harness.launch({server.url("/check")});
    ASSERT_TRUE(server.waitForRequest("/check", 30));
    EXPECT_NE(cookiesOfLast(server, "/check").find("browser=1"), std::string::npos) << cookiesOfLast(server, "/check");
    EXPECT_EQ(cookiesOfLast(server, "/check").find("app=1"), std::string::npos) << cookiesOfLast(server, "/check");

    // Editing the app without changing its address keeps its data store, and with it the app's sign-in.
    auto editor = CreateAppWindowController::create();
    editor->sourceBundle = bundle;
    editor->appData = &data;
    editor->loadWindow();
    editor->registerAsOpen();
    // The stored item is loaded back from disk, so the editor starts from what the first window
    // saved, including the separate cookies checked below.
    editor->setItem(AppStorage(data).loadApp("Mail.app"));
    editor->configureForEditing("Mail.app");
    EXPECT_TRUE(editor->isolateCookiesOption().get_active());
    editor->cacheOfflineOption().set_active(true);
    editor->createApp();
    // Read without a wait: for an app being edited, createApp() has written the manifest by the
    // time it returns, and no save dialog is answered.
    const auto edited = nlohmann::json::parse(test::readText(appFolder + "/manifest.json"));
    EXPECT_EQ(edited["dataStoreID"], dataStoreID);
    EXPECT_EQ(edited["cacheOffline"], true);

    // The server still holds the requests of the first run, so a new one is recognised by the
    // count growing past this value.
    const std::size_t before = server.requestsFor("/mail").size();
    const pid_t again = harness.launch({}, bundle);
    ASSERT_TRUE(waitUntil([&] { return server.requestsFor("/mail").size() > before; })) << harness.output(again);
    EXPECT_NE(cookiesOfLast(server, "/mail").find("app=1"), std::string::npos) << cookiesOfLast(server, "/mail");
    EXPECT_EQ(cookiesOfLast(server, "/mail").find("browser=1"), std::string::npos) << cookiesOfLast(server, "/mail");
    EXPECT_EQ(harness.terminate(again), 0);
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST_F(SingleSiteAppProgram, UnreachableSiteShowsTheOfflineCopy) {
    // Held by pointer so that the test can take the server down halfway through.
    auto server = std::make_unique<LoopbackServer>();
    server->route("/notes", HttpResponse::page("Notes Live"));
    // Copied out now, because the address is still compared after the server may no longer be
    // asked for it.
    const std::string entry = server->url("/notes");
    QMItem item("CCCCCCCC-0000-4000-8000-000000000000", "url", entry);
    item.cacheOffline = true;
    item.windowStyle = QMWindowStyle::benzeless;
    // The app is stored directly, without the create-app window, so the copied bundle starts
    // without a custom icon and the first launch has to supply it.
    ASSERT_TRUE(AppStorage(data).saveApp(item, "Notes.app"));
    ASSERT_TRUE(AppStorage(data).saveAppIcon(test::makeIcns({16, 1024}), "Notes.app"));
    const auto bundle = harness.copyBundle("Notes.app");
    ASSERT_FALSE(GeneratedAppBundle::hasCustomIcon(bundle));
    const auto snapshot = harness.dataDirectory() + "/Data/Apps/Notes.app/snapshot.json";

    const pid_t first = harness.launch({}, bundle);
    // The app may be terminated only after the snapshot exists, since the second launch depends on
    // it.
    ASSERT_TRUE(ProgramHarness::waitForFile(snapshot, 30)) << harness.output(first);
    EXPECT_EQ(harness.terminate(first), 0);
    EXPECT_TRUE(GeneratedAppBundle::hasCustomIcon(bundle)) << "the app gives its bundle its stored icon";
    const auto stored = nlohmann::json::parse(test::readText(snapshot));
    EXPECT_EQ(stored["url"], entry);
    EXPECT_EQ(stored["entryURL"], entry);
    EXPECT_NE(stored["html"].get<std::string>().find("<title>Notes Live</title>"), std::string::npos);

    server.reset();  // the site is gone: connections are refused
    const pid_t offline = harness.launch({}, bundle);
    // With nothing answering at the address, this title can come only from the stored copy.
    EXPECT_TRUE(harness.waitForWindowTitle("Notes Live", 30)) << harness.output(offline);
    harness.screenshot("single-site-app-offline-copy");
    EXPECT_EQ(harness.terminate(offline), 0);
    EXPECT_EQ(nlohmann::json::parse(test::readText(snapshot))["html"], stored["html"]) << "the copy is not replaced by itself";
}

TEST_F(SingleSiteAppProgram, BrowserLaunchRebuildsAnOlderApp) {
    QMItem item("DDDDDDDD-0000-4000-8000-000000000000", "url", "https://old.example.com/");
    ASSERT_TRUE(AppStorage(data).saveApp(item, "Old.app"));
    ASSERT_TRUE(AppStorage(data).saveAppIcon(test::makeIcns({16, 1024}), "Old.app"));
    const auto old = harness.copyBundle("Old.app");
    const auto plistPath = old + "/Contents/Info.plist";
    auto plist = test::readText(plistPath);
    const auto builtVersion = plistString(plist, "CFBundleVersion");
    ASSERT_TRUE(builtVersion);
    // The search for the value starts at its key, so an equal version string earlier in the file,
    // under another key, is not the one changed.
    const auto at = plist.find("<string>" + *builtVersion + "</string>", plist.find("CFBundleVersion"));
    ASSERT_NE(at, std::string::npos);
    // The rebuild needs an older bundle: were the built version itself "0", the edit below would
    // change nothing.
    ASSERT_LT(compareVersions("0", *builtVersion), 0);
    // 17 is the length of the two tags, 8 for the opening and 9 for the closing one. A version
    // "12" would thus have 19 characters replaced.
    plist.replace(at, builtVersion->size() + 17, "<string>0</string>");
    test::writeText(plistPath, plist);
    // This file is not part of the built bundle, so its disappearance shows that the contents were
    // replaced and not just the version number.
    test::writeText(old + "/Contents/Resources/old-marker", "from the old version");

    const pid_t browser = harness.launch();
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(old + "/Contents/Resources/old-marker"); })) << harness.output(browser);
    EXPECT_EQ(plistString(test::readText(plistPath), "CFBundleVersion"), builtVersion);
    EXPECT_TRUE(GeneratedAppBundle::hasCustomIcon(old)) << "rebuilt with its stored icon";
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
