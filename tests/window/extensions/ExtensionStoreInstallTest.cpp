// Installation from a store link end to end: the manager's own download through the libsoup client
// from a loopback store served over HTTPS by a throwaway authority that the test trusts, the CRX
// verification, the approval alert and the installed files; and a store whose certificate nobody
// trusts, refused before anything is asked or written.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "extensions/BrowserExtensions.h"
#include "extensions/ChromeWebStore.h"
#include "foundation/Dialogs.h"
#include "foundation/FileOperations.h"
#include "foundation/gtk/SoupHttpClient.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/FakeExtensionEngine.h"
#include "support/LoopbackServer.h"
#include "support/Wait.h"
#include "support/MemorySettingsStorage.h"
#include "support/TempDir.h"
#include "support/TestCertificateAuthority.h"
#include "window/extensions/support/LoopbackStore.h"

namespace quenmar {
namespace {

using test::shellQuote;

class ExtensionStoreInstall : public ::testing::Test {
protected:
    void SetUp() override {
        auto storage = std::make_shared<test::MemorySettingsStorage>();
        storage->set(settings_key::extensionStoreUpdateURL, store.updateURL());
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(storage));
        if (!HttpClient::shared()) HttpClient::setShared(std::make_shared<SoupHttpClient>());
        Dialogs::setShared(&dialogs);
    }
    void TearDown() override {
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
    }

    static std::string madeFolder(const std::string& path) {
        test::runCommand("mkdir -p " + test::shellQuote(path));
        return path;
    }

    test::TempDir temp;
    // Made for this run; the process trusts it (and nothing else) while the test runs.
    test::LoopbackStore store{temp.file("authority")};
    test::LoopbackServer& server = store.server();
    ScriptedDialogs dialogs;
    test::FakeExtensionEngine engine;

    // A CRX of a small extension, with the store's identifier of its key.
    test::CrxFixture makePackage() {
        const auto source = temp.file("source");
        test::runCommand("mkdir -p " + shellQuote(source) + " " + shellQuote(temp.file("keys")));
        test::writeText(source + "/manifest.json",
                        R"({"manifest_version": 3, "name": "Store Fixture", "version": "3.1", "permissions": ["storage"], "host_permissions": ["https://*.example.org/*"]})");
        test::writeText(source + "/background.js", "console.log('store');\n");
        const auto zip = temp.file("store.zip");
        EXPECT_EQ(test::runCommand("cd " + shellQuote(source) + " && zip -q -X -r " + shellQuote(zip) + " .").exitCode, 0);
        return test::makeCrxFixture(temp.file("keys"), zip);
    }
    Status install(BrowserExtensions& manager, const std::string& link) {
        std::optional<Status> result;
        manager.installFromChromeWebStore(link, nullptr, nullptr, [&](Status s) { result.emplace(std::move(s)); });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 60));
        return result.value_or(Status(Error{"timed out"}));
    }
};

TEST_F(ExtensionStoreInstall, FromALoopbackStoreThroughTheApprovalToTheStoreFolder) {
    const auto crx = makePackage();
    store.servePackage(crx);
    ASSERT_EQ(server.origin().rfind("https://", 0), 0u);

    BrowserExtensions::Options options;
    options.directory = temp.file("WebExtensions");
    options.engine = &engine;
    BrowserExtensions manager(options);

    dialogs.answerAlert(0);  // Install Extension
    const auto status = install(manager, "https://chromewebstore.google.com/detail/store-fixture/" + crx.identifier);
    ASSERT_TRUE(status.ok()) << status.error().message;

    const auto requests = server.requestsFor("/service/update2/crx");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].target.find("response=redirect&prodversion=140.0.0.0&acceptformat=crx3&x=id%3D" + crx.identifier), std::string::npos)
        << requests[0].target;
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "Install Store Fixture?");
    EXPECT_NE(dialogs.alerts()[0].detail.find("\u2022 storage\n\u2022 Read and change data on https://*.example.org/*"), std::string::npos);

    ASSERT_EQ(manager.records().size(), 1u);
    const auto& record = manager.records()[0];
    EXPECT_EQ(record.storeIdentifier, crx.identifier);
    EXPECT_EQ(record.version, "3.1");
    EXPECT_TRUE(engine.hasContext(record.id));
    // The archive is kept by file work that the installation's answer queues.
    EXPECT_TRUE(test::waitUntil([&] {
        manager.waitForFileWork();
        return FileOperations::system().isRegularFile(options.directory + "/" + record.id + "/extension.zip");
    }));
    auto entries = FileOperations::system().listDirectory(options.directory);
    ASSERT_TRUE(entries.ok());
    std::sort(entries->begin(), entries->end());
    EXPECT_EQ(*entries, (std::vector<std::string>{record.id, "installed.json"}));

    // The same link again is refused before anything is fetched.
    EXPECT_EQ(install(manager, "https://chromewebstore.google.com/detail/store-fixture/" + crx.identifier).error().message,
              BrowserExtensions::kAlreadyInstalledText);
    EXPECT_EQ(server.requestsFor("/service/update2/crx").size(), 1u);
}

TEST_F(ExtensionStoreInstall, AStoreWithAnUntrustedCertificateIsRefusedWithAClearError) {
    // The same package from a store whose certificate comes from an authority the process does not trust.
    test::TestCertificateAuthority stranger(madeFolder(temp.file("stranger")), "Unknown Authority");
    const auto strangerCertificate = stranger.issueForLoopback("impostor");
    test::LoopbackServer impostor(strangerCertificate.certificate, strangerCertificate.key);
    const auto crx = makePackage();
    test::serveStorePackage(impostor, crx);
    auto storage = std::make_shared<test::MemorySettingsStorage>();
    storage->set(settings_key::extensionStoreUpdateURL, impostor.url("/service/update2/crx"));
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(storage));

    BrowserExtensions::Options options;
    options.directory = temp.file("WebExtensions");
    options.engine = &engine;
    BrowserExtensions manager(options);
    const auto status = install(manager, "https://chromewebstore.google.com/detail/store-fixture/" + crx.identifier);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "The certificate for this server is invalid.");
    EXPECT_EQ(status.error().code, -1202);

    // Nothing was fetched past the handshake, asked or kept.
    EXPECT_TRUE(impostor.requests().empty());
    EXPECT_TRUE(dialogs.alerts().empty());
    EXPECT_TRUE(manager.records().empty());
    EXPECT_FALSE(manager.isInstalling());
    EXPECT_TRUE(manager.installingChromeWebStoreIDs().empty());
    manager.waitForFileWork();
    auto entries = FileOperations::system().listDirectory(options.directory);
    EXPECT_TRUE(!entries.ok() || entries->empty() || *entries == std::vector<std::string>{"installed.json"});

    // The trusted store still works after the refusal.
    store.servePackage(crx);
    storage->set(settings_key::extensionStoreUpdateURL, store.updateURL());
    dialogs.answerAlert(0);
    const auto trusted = install(manager, "https://chromewebstore.google.com/detail/store-fixture/" + crx.identifier);
    EXPECT_TRUE(trusted.ok()) << trusted.error().message;
}

}  // namespace
}  // namespace quenmar
