// The extension manager with the real engine, as the browser puts them together: the fixture extension
// installed by every road (folder, ZIP, CRX, loopback store over HTTPS), approved, stored and running
// (its background and content scripts report to a loopback server); disabling, enabling, private access
// and removal take effect at once in running tabs and survive a restart of manager and engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/BrowserSettings.h"
#include "extensions/BrowserExtensions.h"
#include "extensions/ChromeWebStore.h"
#include "foundation/Dialogs.h"
#include "foundation/FileOperations.h"
#include "foundation/Scheduler.h"
#include "foundation/gtk/SoupHttpClient.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ExtensionRuntime.h"
#include "window/extensions/support/LoopbackStore.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

using test::AttachedTab;
using test::ExtensionRuntime;
using test::shellQuote;

class ExtensionManagerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk());
        settingsStorage->set(settings_key::extensionStoreUpdateURL, store.updateURL());
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(settingsStorage));
        if (!HttpClient::shared()) HttpClient::setShared(std::make_shared<SoupHttpClient>());
        Dialogs::setShared(&dialogs);
        // Pages that tell the server when they have finished, a while after content scripts would have run.
        const std::string probe = R"(<html><head><title>Probe</title></head><body><script>
          addEventListener("load", () => setTimeout(() => fetch("/probe-done" + location.search), 1000));
        </script></body></html>)";
        server.route("/probe", test::HttpResponse{200, "text/html", probe});
        for (const char* path : {"/background-ready", "/probe-report", "/probe-done"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    }
    void TearDown() override {
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
    }

public:
    static std::string madeFolder(const std::string& path) {
        test::runCommand("mkdir -p " + shellQuote(path));
        return path;
    }

    // The fixture extension as a folder whose background and content scripts report to `server`.
    std::string fixtureFolder() {
        const auto source = temp.file("fixture");
        if (FileOperations::system().isDirectory(source)) return source;
        const std::string fixtures = std::string(QUENMAR_SOURCE_DIR) + "/tests/window/extensions/fixtures/";
        test::runCommand("cp -r " + shellQuote(fixtures + "engine-common") + " " + shellQuote(source));
        test::runCommand("cp -r " + shellQuote(fixtures + "engine-mv3") + "/. " + shellQuote(source));
        test::writeText(source + "/background.js", "const reportOrigin = \"" + server.origin() + "\";\n" + test::readText(source + "/background.js"));
        return source;
    }
    std::string fixtureZip() {
        const auto zip = temp.file("fixture.zip");
        EXPECT_EQ(test::runCommand("cd " + shellQuote(fixtureFolder()) + " && zip -q -X -r " + shellQuote(zip) + " .").exitCode, 0);
        return zip;
    }
    test::CrxFixture fixtureCrx() { return test::makeCrxFixture(madeFolder(temp.file("keys")), fixtureZip()); }

    // Loads the probe page in the tab and waits until it has finished; whether the content script reported.
    bool contentScriptRan(AttachedTab& tab, const std::string& visit) {
        const auto query = "?" + visit;
        tab.window.loadAndWait(server.url("/probe" + query));
        const auto seen = [&](const char* path) {
            for (const auto& request : server.requestsFor(path))
                if (request.target == path + query) return true;
            return false;
        };
        EXPECT_TRUE(test::waitUntil([&] { return seen("/probe-done"); }, 60)) << visit;
        return seen("/probe-report");
    }
    bool waitForBackgroundStarts(std::size_t count) {
        return test::waitUntil([&] { return server.requestsFor("/background-ready").size() >= count; }, 60);
    }

    test::TempDir temp;
    test::TempDir data;
    test::LoopbackServer server;
    test::LoopbackStore store{temp.file("authority")};
    std::shared_ptr<test::MemorySettingsStorage> settingsStorage = std::make_shared<test::MemorySettingsStorage>();
    ScriptedDialogs dialogs;
};

struct InstallRoad {
    const char* name;
    // Starts the installation; gives the store identifier the record is to carry.
    std::function<std::optional<std::string>(ExtensionManagerEndToEnd&, ExtensionRuntime&, BrowserExtensions::Completion)> start;
};

class InstallRoads : public ExtensionManagerEndToEnd, public ::testing::WithParamInterface<InstallRoad> {
public:
    std::optional<std::string> installFromPath(ExtensionRuntime& runtime, const std::string& path, BrowserExtensions::Completion done) {
        runtime.manager().installPackage(path, nullptr, std::move(done));
        return std::nullopt;
    }
    std::optional<std::string> installFromCrxFile(ExtensionRuntime& runtime, BrowserExtensions::Completion done) {
        const auto crx = fixtureCrx();
        const auto path = temp.file("fixture.crx");
        test::writeText(path, crx.package);
        return installFromPath(runtime, path, std::move(done));
    }
    std::optional<std::string> installFromStore(ExtensionRuntime& runtime, BrowserExtensions::Completion done) {
        const auto crx = fixtureCrx();
        store.servePackage(crx);
        runtime.manager().installFromChromeWebStore("https://chromewebstore.google.com/detail/engine-fixture/" + crx.identifier, nullptr, nullptr,
                                                    std::move(done));
        return crx.identifier;
    }
};

TEST_P(InstallRoads, ApprovedInstallationIsStoredAndRuns) {
    ExtensionRuntime runtime(data.path());
    AttachedTab tab(runtime.engine(), false);
    dialogs.answerAlert(0);  // Install Extension
    std::optional<std::string> storeIdentifier;
    const auto status = runtime.run([&](BrowserExtensions::Completion done) { storeIdentifier = GetParam().start(*this, runtime, std::move(done)); });
    ASSERT_TRUE(status.ok()) << status.error().message;

    // The approval named the extension and what it may do.
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "Install Engine Fixture?");
    for (const char* line : {"\u2022 storage", "\u2022 alarms", "\u2022 Read and change data on http://127.0.0.1/*"})
        EXPECT_NE(dialogs.alerts()[0].detail.find(line), std::string::npos) << dialogs.alerts()[0].detail;

    // The record and the package are on disk.
    ASSERT_EQ(runtime.manager().records().size(), 1u);
    const auto record = runtime.manager().records()[0];
    EXPECT_EQ(record.storeIdentifier, storeIdentifier);
    EXPECT_TRUE(record.isEnabled);
    const auto stored = decodeExtensionRecords(test::readText(data.file("WebExtensions/installed.json")));
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(*stored, runtime.manager().records());
    const auto package = data.file("WebExtensions/" + record.id + "/" + record.resourceName);
    EXPECT_TRUE(FileOperations::system().exists(package)) << package;

    // It runs: its background page starts and its content script reaches a page in a tab.
    ASSERT_TRUE(waitForBackgroundStarts(1));
    EXPECT_TRUE(contentScriptRan(tab, "installed"));
    EXPECT_TRUE(runtime.manager().failures().empty());
    // Its background page ran without an uncaught error, rejection or logged error.
    const auto context = runtime.runtime().context(record.id);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->errors, std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, InstallRoads,
    ::testing::Values(
        InstallRoad{"Folder", [](ExtensionManagerEndToEnd& test, ExtensionRuntime& runtime, BrowserExtensions::Completion done) {
                        auto& roads = static_cast<InstallRoads&>(test);
                        return roads.installFromPath(runtime, roads.fixtureFolder(), std::move(done));
                    }},
        InstallRoad{"Zip", [](ExtensionManagerEndToEnd& test, ExtensionRuntime& runtime, BrowserExtensions::Completion done) {
                        auto& roads = static_cast<InstallRoads&>(test);
                        return roads.installFromPath(runtime, roads.fixtureZip(), std::move(done));
                    }},
        InstallRoad{"Crx", [](ExtensionManagerEndToEnd& test, ExtensionRuntime& runtime, BrowserExtensions::Completion done) {
                        return static_cast<InstallRoads&>(test).installFromCrxFile(runtime, std::move(done));
                    }},
        InstallRoad{"Store", [](ExtensionManagerEndToEnd& test, ExtensionRuntime& runtime, BrowserExtensions::Completion done) {
                        return static_cast<InstallRoads&>(test).installFromStore(runtime, std::move(done));
                    }}),
    [](const ::testing::TestParamInfo<InstallRoad>& info) { return std::string(info.param.name); });

TEST_F(ExtensionManagerEndToEnd, EnablingPrivateAccessAndRemovalTakeEffectAtOnceAndSurviveARestart) {
    std::string id;
    std::size_t backgroundStarts = 0;
    {
        ExtensionRuntime runtime(data.path());
        AttachedTab tab(runtime.engine(), false);
        AttachedTab privateTab(runtime.engine(), true);
        dialogs.answerAlert(0);
        const auto status = runtime.run([&](auto done) { runtime.manager().installPackage(fixtureFolder(), nullptr, std::move(done)); });
        ASSERT_TRUE(status.ok()) << status.error().message;
        id = runtime.manager().records().at(0).id;
        ASSERT_TRUE(waitForBackgroundStarts(++backgroundStarts));
        EXPECT_TRUE(contentScriptRan(tab, "installed"));
        EXPECT_FALSE(contentScriptRan(privateTab, "private-without-access"));

        // Private access: the private tab's next page gets the content script.
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().setAllowsPrivateTabs(true, id, std::move(done)); }).ok());
        EXPECT_TRUE(contentScriptRan(privateTab, "private-with-access"));
        EXPECT_TRUE(contentScriptRan(tab, "still-standard"));
    }
    {
        // Restart: the extension runs again, private access kept.
        ExtensionRuntime runtime(data.path());
        AttachedTab tab(runtime.engine(), false);
        AttachedTab privateTab(runtime.engine(), true);
        ASSERT_TRUE(waitForBackgroundStarts(++backgroundStarts));
        EXPECT_TRUE(contentScriptRan(privateTab, "private-after-restart"));

        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().setAllowsPrivateTabs(false, id, std::move(done)); }).ok());
        EXPECT_FALSE(contentScriptRan(privateTab, "private-withdrawn"));
        EXPECT_TRUE(contentScriptRan(tab, "standard-after-withdrawal"));

        // Disabling stops the background page and the content scripts at once.
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().setEnabled(false, id, std::move(done)); }).ok());
        EXPECT_FALSE(runtime.engine().hasContext(id));
        EXPECT_EQ(runtime.engine().backgroundViewCount(), 0u);
        EXPECT_EQ(runtime.engine().userScriptCount(), 0u);
        EXPECT_FALSE(contentScriptRan(tab, "disabled"));
    }
    {
        // Restart: still disabled, nothing runs, private access still withdrawn.
        ExtensionRuntime runtime(data.path());
        AttachedTab tab(runtime.engine(), false);
        AttachedTab privateTab(runtime.engine(), true);
        ASSERT_EQ(runtime.manager().records().size(), 1u);
        EXPECT_FALSE(runtime.manager().records()[0].isEnabled);
        EXPECT_FALSE(runtime.manager().records()[0].allowsPrivateTabs.value_or(false));
        EXPECT_FALSE(runtime.engine().hasContext(id));
        EXPECT_FALSE(contentScriptRan(tab, "disabled-after-restart"));

        // Enabling starts it again at once.
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().setEnabled(true, id, std::move(done)); }).ok());
        ASSERT_TRUE(waitForBackgroundStarts(++backgroundStarts));
        EXPECT_TRUE(contentScriptRan(tab, "enabled"));
        EXPECT_FALSE(contentScriptRan(privateTab, "private-enabled-without-access"));
    }
    {
        ExtensionRuntime runtime(data.path());
        AttachedTab tab(runtime.engine(), false);
        ASSERT_TRUE(waitForBackgroundStarts(++backgroundStarts));
        EXPECT_TRUE(contentScriptRan(tab, "enabled-after-restart"));
        // What the extension stored (its background keeps a visit count) is on disk by now.
        runtime.engine().waitForStorageWrites();
        const auto storage = data.file(std::string(kExtensionStorageFolderName));
        ASSERT_TRUE(test::waitUntil([&] { return !test::runCommand("ls -A " + shellQuote(storage)).output.empty(); }, 30));

        // Removal: stops at once and deletes the package and the stored data.
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().removeExtension(id, std::move(done)); }).ok());
        EXPECT_TRUE(runtime.manager().records().empty());
        EXPECT_FALSE(runtime.engine().hasContext(id));
        EXPECT_EQ(runtime.engine().backgroundViewCount(), 0u);
        EXPECT_FALSE(contentScriptRan(tab, "removed"));
        EXPECT_TRUE(test::waitUntil([&] { return !FileOperations::system().exists(data.file("WebExtensions/" + id)); }, 30));
        EXPECT_TRUE(test::waitUntil([&] { return test::runCommand("ls -A " + shellQuote(storage)).output.empty(); }, 30))
            << test::runCommand("ls -AR " + shellQuote(storage)).output;
    }
    {
        // Restart: nothing is listed, nothing runs.
        ExtensionRuntime runtime(data.path());
        AttachedTab tab(runtime.engine(), false);
        EXPECT_TRUE(runtime.manager().records().empty());
        EXPECT_FALSE(contentScriptRan(tab, "removed-after-restart"));
        EXPECT_EQ(server.requestsFor("/background-ready").size(), backgroundStarts);
    }
}

// What the manager changed is what the browser itself finds when it starts: the enabled extension runs,
// in private windows too once allowed; the disabled one and the removed one do not.
TEST_F(ExtensionManagerEndToEnd, TheProgramStartsWithWhatTheManagerLeft) {
    test::ProgramHarness harness;
    {
        ExtensionRuntime runtime(harness.dataDirectory());
        std::vector<std::string> ids;
        for (int copy = 0; copy < 3; ++copy) {
            dialogs.answerAlert(0);
            const auto status = runtime.run([&](auto done) { runtime.manager().installPackage(fixtureFolder(), nullptr, std::move(done)); });
            ASSERT_TRUE(status.ok()) << status.error().message;
            ids.push_back(runtime.manager().records().back().id);
        }
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().setAllowsPrivateTabs(true, ids[0], std::move(done)); }).ok());
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().setEnabled(false, ids[1], std::move(done)); }).ok());
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().removeExtension(ids[2], std::move(done)); }).ok());
    }
    const auto startsBefore = server.requestsFor("/background-ready").size();
    const auto pid = harness.launch();
    ASSERT_TRUE(waitForBackgroundStarts(startsBefore + 1)) << harness.output(pid);

    // One content script runs on a page: the enabled extension's.
    const auto reports = [&](const std::string& target) {
        std::size_t count = 0;
        for (const auto& request : server.requestsFor("/probe-report"))
            if (request.target == target) ++count;
        return count;
    };
    const auto finished = [&](const std::string& target) {
        for (const auto& request : server.requestsFor("/probe-done"))
            if (request.target == target) return true;
        return false;
    };
    harness.launch({server.url("/probe?program")});
    ASSERT_TRUE(test::waitUntil([&] { return finished("/probe-done?program"); }, 60)) << harness.output(pid);
    EXPECT_EQ(reports("/probe-report?program"), 1u);

    // And in a private window, as it was allowed.
    harness.runCommand("xdotool search --onlyvisible --name 'Probe' windowactivate --sync 2>/dev/null; xdotool key ctrl+shift+n");
    ASSERT_TRUE(harness.waitForWindowTitle("Private", 30)) << harness.screenshot("manager-private-window");
    harness.runCommand("xdotool type --delay 20 '" + server.url("/probe?private") + "'; xdotool key Return");
    ASSERT_TRUE(test::waitUntil([&] { return finished("/probe-done?private"); }, 60)) << harness.screenshot("manager-private-probe");
    EXPECT_EQ(reports("/probe-report?private"), 1u);
    EXPECT_EQ(server.requestsFor("/background-ready").size(), startsBefore + 1);
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A list of installed extensions that cannot be read is set aside and said so; the package folders stay,
// and an extension installed afterwards runs in the program.
TEST_F(ExtensionManagerEndToEnd, ADamagedListIsSetAsideAndInstallingWorksAfterwards) {
    test::ProgramHarness harness;
    const auto extensions = harness.dataDirectory() + "/WebExtensions";
    const auto earlier = extensions + "/5B0E0D5C-6B8F-4C44-9A45-2D7C2F0C9A10";
    madeFolder(earlier);
    test::writeText(earlier + "/manifest.json", "{}");
    const std::string damaged = "[{\"id\": \"5B0E0D5C-6B8F";
    test::writeText(extensions + "/installed.json", damaged);
    auto pid = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Quenmar couldn’t read the list of installed extensions", 30)) << harness.output(pid);
    harness.screenshot("extensions-list-set-aside");
    EXPECT_EQ(test::readText(extensions + "/installed.unreadable.json"), damaged);
    EXPECT_TRUE(harness.terminate(pid).has_value());
    EXPECT_EQ(test::readText(earlier + "/manifest.json"), "{}");

    {
        ExtensionRuntime runtime(harness.dataDirectory());
        dialogs.answerAlert(0);
        const auto status = runtime.run([&](auto done) { runtime.manager().installPackage(fixtureFolder(), nullptr, std::move(done)); });
        ASSERT_TRUE(status.ok()) << status.error().message;
    }
    const auto startsBefore = server.requestsFor("/background-ready").size();
    pid = harness.launch();
    ASSERT_TRUE(waitForBackgroundStarts(startsBefore + 1)) << harness.output(pid);
    EXPECT_EQ(test::readText(earlier + "/manifest.json"), "{}");
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

}  // namespace
}  // namespace quenmar
