// Debian's browserpass extension reaches Debian's browserpass host through the real engine: packed as a
// CRX signed by a key of this run and installed from the loopback store, it carries that store
// identifier, which the host manifest in the user's folder allows; the user allows the connection and
// the host's answer comes back to the extension's own page. The same extension loaded
// from its folder has no store identifier and is refused.
#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

#include "base/BrowserSettings.h"
#include "extensions/ChromeWebStore.h"
#include "foundation/Dialogs.h"
#include "foundation/gtk/SoupHttpClient.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/MemorySettingsStorage.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ExtensionPage.h"
#include "window/extensions/support/ExtensionRuntime.h"
#include "window/extensions/support/LoopbackStore.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

using test::shellQuote;

const char* kBrowserpassFolder = "/usr/share/chromium/extensions/browserpass";
const char* kHostName = "com.github.browserpass.native";
const char* kHostBinary = "/usr/lib/browserpass/browserpass-native";

std::string madeFolder(const std::string& path) {
    test::runCommand("mkdir -p " + shellQuote(path));
    return path;
}

class BrowserpassNativeHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk());
        settingsStorage->set(settings_key::extensionStoreUpdateURL, store.updateURL());
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(settingsStorage));
        if (!HttpClient::shared()) HttpClient::setShared(std::make_shared<SoupHttpClient>());
        Dialogs::setShared(&dialogs);
        // The user's host manifests are looked up under HOME: a home of this test's own, so that tests
        // running side by side never see each other's.
        if (const char* home = g_getenv("HOME")) previousHome = home;
        g_setenv("HOME", madeFolder(temp.file("home")).c_str(), TRUE);
    }
    void TearDown() override {
        if (previousHome) g_setenv("HOME", previousHome->c_str(), TRUE);
        else g_unsetenv("HOME");
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
    }

    // The user's own host manifest folder of this browser.
    std::string hostManifestPath() const { return temp.file("home") + "/.config/quenmar/NativeMessagingHosts/" + kHostName + ".json"; }

    // The request the extension's background makes first ("configure"), sent from the extension's own
    // options page under the extension's identity.
    nlohmann::json configureFromTheExtension(test::ExtensionRuntime& runtime, const std::string& id) {
        test::AttachedTab page(runtime.engine(), false);
        std::string uuid = id;
        for (auto& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Opened in the tab as the extension opens its own pages.
        runtime.engine().expectOwnPage(page.window.view(), "webkit-extension://" + uuid + "/options/options.html");
        EXPECT_TRUE(page.window.loadAndWait("webkit-extension://" + uuid + "/options/options.html"));
        return test::runInExtensionPage(page.window.view(), R"(
            try {
              return await chrome.runtime.sendNativeMessage(")" + std::string(kHostName) + R"(",
                                                            { settings: { stores: {}, defaultStore: {} }, action: "configure" });
            } catch (error) {
              return { refused: error.message };
            })");
    }

    test::TempDir temp;
    std::optional<std::string> previousHome;
    test::LoopbackStore store{temp.file("authority")};
    std::shared_ptr<test::MemorySettingsStorage> settingsStorage = std::make_shared<test::MemorySettingsStorage>();
    ScriptedDialogs dialogs;
};

TEST_F(BrowserpassNativeHost, FromTheStoreTheHostAnswersThroughTheExtension) {
    // The installed folder packed as the store would serve it: its links followed, signed by a key of this run.
    const auto zip = temp.file("browserpass.zip");
    ASSERT_EQ(test::runCommand("cd " + shellQuote(kBrowserpassFolder) + " && zip -q -X -r " + shellQuote(zip) + " .").exitCode, 0);
    const auto crx = test::makeCrxFixture(madeFolder(temp.file("keys")), zip);
    store.servePackage(crx);

    // The Debian host, allowed for that identifier only.
    test::runCommand("mkdir -p " + shellQuote(hostManifestPath().substr(0, hostManifestPath().rfind('/'))));
    test::writeText(hostManifestPath(), nlohmann::json{{"name", kHostName},
                                                       {"description", "browserpass host"},
                                                       {"path", kHostBinary},
                                                       {"type", "stdio"},
                                                       {"allowed_origins", {"chrome-extension://" + crx.identifier + "/"}}}
                                            .dump());

    test::TempDir data;
    test::ExtensionRuntime runtime(data.path());
    dialogs.answerAlert(0);  // Install Extension
    const auto installed = runtime.run([&](auto done) {
        runtime.manager().installFromChromeWebStore("https://chromewebstore.google.com/detail/browserpass/" + crx.identifier, nullptr, nullptr,
                                                    std::move(done));
    });
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    const auto record = runtime.manager().records().at(0);
    EXPECT_EQ(record.storeIdentifier, crx.identifier);
    ASSERT_TRUE(test::waitUntil([&] { return runtime.engine().readyBackgroundCount() == 1; }, 60));
    // Every namespace the background uses at start is there. (Later, a home without a password store
    // makes it show a notification, which this desktop may refuse.)
    const auto context = runtime.runtime().context(record.id);
    ASSERT_TRUE(context.has_value());
    std::string errors;
    for (const auto& error : context->errors)
        if (error.find("System notification permission") == std::string::npos)  // the later refusal above
            errors += (errors.empty() ? "" : "\n") + error;
    EXPECT_EQ(errors, "");

    dialogs.answerAlert(0);  // Allow Connection
    const auto answer = configureFromTheExtension(runtime, record.id);
    RecordProperty("host_answer", answer.dump());
    // The user was asked, naming the extension.
    ASSERT_EQ(dialogs.alerts().size(), 2u) << answer.dump();
    EXPECT_NE((dialogs.alerts()[1].title + dialogs.alerts()[1].detail).find("Browserpass"), std::string::npos)
        << dialogs.alerts()[1].title << "\n" << dialogs.alerts()[1].detail;
    // The host's own answer: its status and version, whether or not this home has a password store.
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    EXPECT_FALSE(answer.contains("refused")) << answer.dump();
    EXPECT_TRUE(answer.value("status", "") == "ok" || answer.value("status", "") == "error") << answer.dump();
    EXPECT_TRUE(answer.contains("version") && answer["version"].is_number()) << answer.dump();

    // The background answers the extension's own pages: its settings, which it completes through the host.
    test::AttachedTab page(runtime.engine(), false);
    std::string uuid = record.id;
    for (auto& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    runtime.engine().expectOwnPage(page.window.view(), "webkit-extension://" + uuid + "/options/options.html");
    ASSERT_TRUE(page.window.loadAndWait("webkit-extension://" + uuid + "/options/options.html"));
    const auto settings = test::runInExtensionPage(page.window.view(), R"(
        try {
          return await chrome.runtime.sendMessage({ action: "getSettings" });
        } catch (error) {
          return { refused: error.message };
        })");
    RecordProperty("settings_answer", settings.dump());
    ASSERT_TRUE(settings.is_object()) << settings.dump();
    EXPECT_EQ(settings.value("status", ""), "ok") << settings.dump();
    EXPECT_TRUE(settings.contains("settings") && settings["settings"].is_object()) << settings.dump();
}

TEST_F(BrowserpassNativeHost, LoadedFromItsFolderTheHostIsRefused) {
    test::TempDir data;
    test::ExtensionRuntime runtime(data.path());
    dialogs.answerAlert(0);  // Install Extension
    // The package links files from other folders, which a folder installation refuses: a plain copy.
    const auto folder = temp.file("browserpass");
    ASSERT_EQ(test::runCommand("cp -rL " + shellQuote(kBrowserpassFolder) + " " + shellQuote(folder)).exitCode, 0);
    const auto installed = runtime.run([&](auto done) { runtime.manager().installPackage(folder, nullptr, std::move(done)); });
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    const auto id = runtime.manager().records().at(0).id;
    ASSERT_TRUE(test::waitUntil([&] { return runtime.engine().readyBackgroundCount() == 1; }, 60));

    const auto answer = configureFromTheExtension(runtime, id);
    EXPECT_EQ(answer.value("refused", ""), "Native messaging requires an extension installed from the Chrome Web Store.") << answer.dump();
    // Nobody was asked to allow a connection that cannot be made.
    EXPECT_EQ(dialogs.alerts().size(), 1u);
}

}  // namespace
}  // namespace quenmar
