// Installation from a store link end to end: the manager's own download through the libsoup client
// from a loopback store, the CRX verification, the approval alert and the installed files.
#include <gtest/gtest.h>

#include "app/BrowserSettings.h"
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

namespace quenmar {
namespace {

using test::shellQuote;

class ExtensionStoreInstall : public ::testing::Test {
protected:
    void SetUp() override {
        auto storage = std::make_shared<test::MemorySettingsStorage>();
        storage->set(settings_key::extensionStoreUpdateURL, server.url("/service/update2/crx"));
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(storage));
        if (!HttpClient::shared()) HttpClient::setShared(std::make_shared<SoupHttpClient>());
        Dialogs::setShared(&dialogs);
    }
    void TearDown() override {
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
    }

    test::TempDir temp;
    test::LoopbackServer server;
    ScriptedDialogs dialogs;
    test::FakeExtensionEngine engine;
};

TEST_F(ExtensionStoreInstall, FromALoopbackStoreThroughTheApprovalToTheStoreFolder) {
    const auto source = temp.file("source");
    test::runCommand("mkdir -p " + shellQuote(source) + " " + shellQuote(temp.file("keys")));
    test::writeText(source + "/manifest.json",
                    R"({"manifest_version": 3, "name": "Store Fixture", "version": "3.1", "permissions": ["storage"], "host_permissions": ["https://*.example.org/*"]})");
    test::writeText(source + "/background.js", "console.log('store');\n");
    const auto zip = temp.file("store.zip");
    ASSERT_EQ(test::runCommand("cd " + shellQuote(source) + " && zip -q -X -r " + shellQuote(zip) + " .").exitCode, 0);
    const auto crx = test::makeCrxFixture(temp.file("keys"), zip);
    // The update service redirects to the package, as the real one does.
    server.route("/service/update2/crx", [&](const test::HttpRequest&) {
        test::HttpResponse response;
        response.status = 302;
        response.headers.push_back({"Location", server.url("/crx/" + crx.identifier + ".crx")});
        return response;
    });
    server.route("/crx/" + crx.identifier + ".crx", test::HttpResponse{200, "application/x-chrome-extension", crx.package});

    BrowserExtensions::Options options;
    options.directory = temp.file("WebExtensions");
    options.engine = &engine;
    BrowserExtensions manager(options);
    const auto install = [&](const std::string& link) {
        std::optional<Status> result;
        manager.installFromChromeWebStore(link, nullptr, nullptr, [&](Status s) { result.emplace(std::move(s)); });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 60));
        return result.value_or(Status(Error{"timed out"}));
    };

    dialogs.answerAlert(0);  // Install Extension
    const auto status = install("https://chromewebstore.google.com/detail/store-fixture/" + crx.identifier);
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
    manager.waitForFileWork();
    test::letTimePass(0.05);
    manager.waitForFileWork();
    EXPECT_TRUE(FileOperations::system().isRegularFile(options.directory + "/" + record.id + "/extension.zip"));
    auto entries = FileOperations::system().listDirectory(options.directory);
    ASSERT_TRUE(entries.ok());
    std::sort(entries->begin(), entries->end());
    EXPECT_EQ(*entries, (std::vector<std::string>{record.id, "installed.json"}));

    // The same link again is refused before anything is fetched.
    EXPECT_EQ(install("https://chromewebstore.google.com/detail/store-fixture/" + crx.identifier).error().message,
              BrowserExtensions::kAlreadyInstalledText);
    EXPECT_EQ(server.requestsFor("/service/update2/crx").size(), 1u);
}

}  // namespace
}  // namespace quenmar
