/*
 * Exercises the extension manager end to end against a temporary store folder, with a fake engine,
 * file operations that can be told to fail, and scripted approval and download callbacks. A
 * typical test builds a package on disk, starts an operation, runs the main loop until its
 * completion arrives, then compares four views of the outcome: the manager's records, the saved
 * list, the engine's contexts and the entries of the store folder. The fixture owns the store path
 * and the fakes, so building a second manager over them plays the part of a restart. Operations
 * answer later through the main loop, so disk checks after a refusal or removal first let the
 * queued file work finish. The last test needs no fixture and checks the wording of the approval
 * text alone.
 */
#include "extensions/BrowserExtensions.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "extensions/CompatibilityScripts.h"
#include "extensions/ExtensionApproval.h"
#include "foundation/Dialogs.h"
#include "foundation/FileOperations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StorageNotices.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/FakeExtensionEngine.h"
#include "support/FaultyFileOperations.h"
#include "support/Wait.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using nlohmann::json;
using test::readText;
using test::runCommand;
using test::shellQuote;
using test::writeText;

// Tests append a 32-letter identifier to this prefix to get a complete detail link.
const char* const kStoreLink = "https://chromewebstore.google.com/detail/fixture/";

// Uses lstat, so a symbolic link counts as present even when its target is missing.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Sorted because directory order is not fixed, which lets tests compare whole lists. A folder that
// cannot be listed gives an empty list, the same as an empty folder, so a test that needs the
// folder to exist has to check that separately.
std::vector<std::string> entries(const std::string& folder) {
    auto listed = FileOperations::system().listDirectory(folder);
    if (!listed) return {};
    auto names = *listed;
    std::sort(names.begin(), names.end());
    return names;
}

// The callbacks installed on a manager capture this fixture, so a manager must not be used after
// the fixture is gone. Tests steer the callbacks through the plain fields at the end of the class,
// and changing a field affects managers that already exist.
class BrowserExtensionsTest : public ::testing::Test {
protected:
    // Only names the folder without creating it, so tests start from a store that does not exist
    // yet.
    void SetUp() override { store = temp.file("WebExtensions"); }

    // Every manager made here shares the same store, engine, file operations and notification
    // center. What an earlier manager saved is therefore what the next one reads, while the
    // engine's contexts carry over too unless the test clears them.
    std::unique_ptr<BrowserExtensions> makeManager(bool runtimeEnabled = true) {
        BrowserExtensions::Options options;
        options.directory = store;
        options.runtimeEnabled = runtimeEnabled;
        options.engine = &engine;
        options.files = &files;
        options.notifications = &center;
        auto manager = std::make_unique<BrowserExtensions>(options);
        // The request is recorded before it is answered, so the approvals list also counts prompts
        // that were declined or left open.
        manager->approveInstallation = [this](const std::string& title, const std::string& detail, const void*,
                                              std::function<void(bool)> done) -> std::function<void()> {
            approvals.push_back({title, detail});
            if (holdApproval) {
                // Keeps the prompt open: the installation stays pending until the test calls
                // heldApproval itself.
                heldApproval = std::move(done);
            } else {
                // Answers inside the call, before the function that withdraws the prompt has been
                // returned to the manager.
                done(approve);
            }
            // Handed to the manager as the way to take the prompt back. Counting the calls lets a
            // test prove that cancelling really withdrew it.
            return [this] { ++approvalsWithdrawn; };
        };
        manager->downloadChromeExtension = [this](const std::string& url, std::function<void(Result<std::string>)> done) -> std::function<void()> {
            downloads.push_back(url);
            // The answer is posted instead of given at once, so a test can act between the request
            // and the arrival of the package. The package is read when the posted task runs, so a
            // value assigned to storePackage after the request still counts.
            MainLoopScheduler::shared().post([this, done] { done(storePackage); });
            return [] {};
        };
        return manager;
    }

    // A folder holding manifest.json (and a script) with the given manifest text.
    std::string makeFolder(const std::string& name, const std::string& manifest) {
        const auto folder = temp.file(name);
        runCommand("mkdir -p " + shellQuote(folder));
        writeText(folder + "/manifest.json", manifest);
        writeText(folder + "/background.js", "console.log('hello');\n");
        return folder;
    }
    // Leaves the unpacked source beside the archive, in a folder with the suffix "-source", so the
    // name must not clash with another folder of the same test.
    std::string makeZip(const std::string& name, const std::string& manifest) {
        const auto folder = makeFolder(name + "-source", manifest);
        const auto zip = temp.file(name + ".zip");
        // Zipping from inside the folder puts manifest.json at the root of the archive instead of
        // below a folder name.
        const auto made = runCommand("cd " + shellQuote(folder) + " && zip -q -X -r " + shellQuote(zip) + " .");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return zip;
    }

    // Turns an operation with a completion into a blocking call: it starts the operation, runs the
    // main loop until the completion has stored a status, and returns that status. The optional
    // tells "no answer yet" apart from an answer that reports an error.
    Status wait(const std::function<void(BrowserExtensions::Completion)>& start) {
        std::optional<Status> result;
        start([&](Status status) { result.emplace(std::move(status)); });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        // Without an answer the caller gets an error status as well as the failed expectation
        // above, so a test that asserts success stops there instead of reading an empty optional.
        return result.value_or(Status(Error{"timed out"}));
    }
    Status install(BrowserExtensions& manager, const std::string& path) {
        return wait([&](auto done) { manager.installPackage(path, nullptr, done); });
    }
    Status installFromStore(BrowserExtensions& manager, const std::string& link) {
        return wait([&](auto done) { manager.installFromChromeWebStore(link, nullptr, nullptr, done); });
    }
    // File work answers on the main loop, and an answer may queue more file work: settled once neither
    // has anything left.
    void settle(BrowserExtensions& manager) {
        // Each round first waits for file work and then looks for main loop events, because either
        // can create more of the other. A timeout ends only this helper, since ASSERT returns from
        // the function it stands in; the calling test goes on.
        ASSERT_TRUE(test::waitUntil([&] {
            manager.waitForFileWork();
            return !g_main_context_pending(nullptr);
        }));
    }
    // Reads the list back from disk, so comparing it with the manager's records shows whether a
    // change was really saved and not just made in memory.
    std::vector<ExtensionRecord> storedRecords() {
        auto decoded = decodeExtensionRecords(readText(store + "/installed.json"));
        EXPECT_TRUE(decoded.ok()) << (decoded ? "" : decoded.error().message);
        return decoded ? *decoded : std::vector<ExtensionRecord>{};
    }
    // Package folders (upper-case UUID names) and transient entries of the store folder.
    std::vector<std::string> storeEntriesBut(const std::set<std::string>& expected) {
        std::vector<std::string> out;
        for (const auto& name : entries(store)) {
            if (!expected.count(name) && name != "installed.json") out.push_back(name);
        }
        return out;
    }

    // Declared before the other members and so destroyed after them, which keeps the folder on
    // disk while they are torn down.
    test::TempDir temp;
    std::string store;
    test::FakeExtensionEngine engine;
    // Passes as the manager's file operations; failNext arms a failure for one kind of operation
    // on a named file.
    test::FaultyFileOperations files;
    NotificationCenter center;
    // Title and detail text of each prompt, in the order they were asked.
    std::vector<std::pair<std::string, std::string>> approvals;
    std::vector<std::string> downloads;
    // Starts as an error, so a store installation fails unless the test supplies a package.
    Result<std::string> storePackage = Error{"no package"};
    bool approve = true;
    bool holdApproval = false;
    // Set only while holdApproval is on. Tests wait for it to become non-empty to know that the
    // installation has reached its prompt.
    std::function<void(bool)> heldApproval;
    int approvalsWithdrawn = 0;
};

// Written so that wrong choices show: version and version_name differ, and neither the permissions
// nor the host permissions are in sorted order. The options page and the action are there to set
// both flags of the record.
const char* const kRichManifest = R"({
  "manifest_version": 3, "name": "Fixture", "version": "1.2", "version_name": "1.2 beta", "description": "Says hello",
  "permissions": ["tabs", "storage", "nativeMessaging", "idle"],
  "host_permissions": ["https://*.example.com/*", "<all_urls>"],
  "optional_permissions": ["downloads"],
  "action": {}, "options_page": "options.html"
})";

// The three sources carry the same manifest, so every field but the resource name must come out
// equal. Installing them one after another into one manager also shows that packages without a
// store identifier are not treated as duplicates of each other.
TEST_F(BrowserExtensionsTest, InstallsFromAFolderAZipAndACrxFile) {
    const auto zip = makeZip("fixture", kRichManifest);
    // The fixture maker is given this folder for its keys, so it is created first.
    runCommand("mkdir -p " + shellQuote(temp.file("keys")));
    const auto crxFixture = test::makeCrxFixture(temp.file("keys"), zip);
    const auto crx = temp.file("fixture.crx");
    writeText(crx, crxFixture.package);
    struct Case {
        // The folder is kept unpacked as "resources", while both archive kinds end up as
        // "extension.zip".
        std::string source;
        std::string resourceName;
    };
    const std::vector<Case> cases = {
        {makeFolder("fixture-folder", kRichManifest), "resources"},
        {zip, "extension.zip"},
        {crx, "extension.zip"},
    };
    auto manager = makeManager();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].source);
        const auto status = install(*manager, cases[i].source);
        ASSERT_TRUE(status.ok()) << status.error().message;
        ASSERT_EQ(manager->records().size(), i + 1);
        const auto& record = manager->records().back();
        EXPECT_EQ(record.name, "Fixture");
        // The manifest's version_name is preferred over its version, which is "1.2".
        EXPECT_EQ(record.version, "1.2 beta");
        EXPECT_EQ(record.summary, "Says hello");
        EXPECT_EQ(record.resourceName, cases[i].resourceName);
        // Sorted by name, unlike the manifest, which begins with tabs.
        EXPECT_EQ(record.permissions, (std::vector<std::string>{"idle", "nativeMessaging", "storage", "tabs"}));
        EXPECT_EQ(record.websiteAccess, (std::vector<std::string>{"<all_urls>", "https://*.example.com/*"}));
        EXPECT_EQ(record.optionalPermissions, (std::vector<std::string>{"downloads"}));
        EXPECT_TRUE(record.hasOptions);
        EXPECT_TRUE(record.hasAction);
        EXPECT_TRUE(record.isEnabled);
        EXPECT_EQ(record.allowsPrivateTabs, false);
        // Holds for the signed CRX as well: a package installed from a local path gets no store
        // identifier, even though the file carries a signature.
        EXPECT_FALSE(record.storeIdentifier);
        EXPECT_TRUE(pathExists(store + "/" + record.id + "/" + cases[i].resourceName));
        // For the folder case this looks for the manifest inside "resources"; for the archives the
        // added part is empty and the path is the archive itself.
        EXPECT_TRUE(pathExists(store + "/" + record.id + "/" + cases[i].resourceName + (cases[i].resourceName == "resources" ? "/manifest.json" : "")));
        // The approval lists the name and what the extension may do.
        ASSERT_EQ(approvals.size(), i + 1);
        EXPECT_EQ(approvals.back().first, "Install Fixture?");
        // The manifest also asks for nativeMessaging, but the text leaves it out because these
        // records have no store identifier. The pattern <all_urls> is put into words, while a
        // narrower pattern is shown as written.
        EXPECT_EQ(approvals.back().second,
                  "This extension will be able to:\n\n"
                  "\u2022 idle\n\u2022 storage\n\u2022 tabs\n"
                  "\u2022 Read and change data on all websites\n\u2022 Read and change data on https://*.example.com/*"
                  "\n\nChrome extension compatibility varies. Install packages only from developers you trust.");
        // Loaded at once, with the identity and grants the record asks for.
        ASSERT_TRUE(engine.hasContext(record.id));
        const auto& context = engine.contexts.at(record.id);
        // Record identifiers are upper case, and the engine's identifier and base address use the
        // lower-case form. Without a store identifier, the record's own identifier is what the
        // context is known by.
        std::string lower = record.id;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(context.uniqueIdentifier, lower);
        EXPECT_EQ(context.baseURL, "webkit-extension://" + lower + "/");
        EXPECT_FALSE(context.hasAccessToPrivateData);
        EXPECT_EQ(context.grantedMatchPatterns, record.websiteAccess);
    }
    // Checked once after all three, so it also covers the order of the saved list.
    EXPECT_EQ(storedRecords(), manager->records());
    EXPECT_FALSE(manager->isInstalling());
}

TEST_F(BrowserExtensionsTest, TheDefaultApprovalIsTheConfirmationAlertWithPlainNames) {
    ScriptedDialogs dialogs;
    Dialogs::setShared(&dialogs);
    auto manager = makeManager();
    // makeManager replaces the approval callback with the scripted one, so the default is taken
    // from a throwaway manager over another folder and put back here.
    manager->approveInstallation = BrowserExtensions(BrowserExtensions::Options{temp.file("other"), true, nullptr, &engine}).approveInstallation;
    dialogs.answerAlert(1);  // Cancel
    const auto status = install(*manager, makeFolder("named", R"({"name": "Evil\u0007<b>Name</b>\u202e", "version": "1"})"));
    // Reset before the first ASSERT, since a failing one returns at once and would leave the
    // shared pointer aimed at a dialog object that no longer exists.
    Dialogs::setShared(nullptr);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "Extension installation was cancelled.");
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "Install Evil<b>Name</b>?");
    EXPECT_EQ(dialogs.alerts()[0].buttons.front(), "Install Extension");
    EXPECT_NE(dialogs.alerts()[0].detail.find("No website access or additional permissions requested."), std::string::npos);
}

// Covers refusals at different depths: a missing manifest, one that cannot be parsed, one that
// parses to something other than an object, and a valid one that the user declines. After each,
// memory, engine and store folder must look as if nothing had been tried.
TEST_F(BrowserExtensionsTest, RefusedPackagesLeaveNothingBehind) {
    struct Case {
        std::string name;
        // A function instead of a path, so each package is built just before it is installed and a
        // failure while building is reported under its own trace.
        std::function<std::string()> source;
        std::string error;
        bool asksApproval;
    };
    const std::vector<Case> cases = {
        {"manifest is a list", [&] { return makeFolder("list", "[1, 2]"); }, "The extension manifest is invalid.", false},
        {"manifest is a string in a ZIP", [&] { return makeZip("string", "\"text\""); }, "The extension manifest is invalid.", false},
        {"manifest is no JSON", [&] { return makeFolder("broken", "{"); }, "The extension manifest is not valid JSON.", false},
        {"no manifest", [&] { auto f = makeFolder("nomanifest", "{}"); ::unlink((f + "/manifest.json").c_str()); return f; },
         "Choose the folder that contains manifest.json.", false},
        {"declined", [&] { return makeFolder("declined", R"({"name": "D", "version": "1"})"); }, "Extension installation was cancelled.", true},
    };
    auto manager = makeManager();
    // Declining applies to every case, but just the last one gets far enough to ask; the approval
    // count proves that the broken manifests are rejected before the user is bothered.
    approve = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        approvals.clear();
        const auto status = install(*manager, c.source());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, c.error);
        EXPECT_EQ(approvals.size(), c.asksApproval ? 1u : 0u);
        // Clean-up may still be queued when the refusal is reported, so the folder is inspected
        // only after it has run.
        settle(*manager);
        EXPECT_TRUE(manager->records().empty());
        EXPECT_EQ(storeEntriesBut({}), std::vector<std::string>{});
        EXPECT_TRUE(engine.contexts.empty());
        EXPECT_FALSE(manager->isInstalling());
    }
    // No installation succeeded, so the list was never written, not even as an empty one.
    EXPECT_FALSE(pathExists(store + "/installed.json"));
}

TEST_F(BrowserExtensionsTest, CancellingMidwayStopsTheInstallation) {
    auto manager = makeManager();
    const auto folder = makeFolder("cancel", R"({"name": "C", "version": "1"})");
    // Cancelled while the approval is up: the dialog is taken back, the installation ends without an
    // answer, and an answer that comes late no longer counts.
    holdApproval = true;
    std::optional<Status> result;
    auto operation = manager->installPackage(folder, nullptr, [&](Status s) { result.emplace(s); });
    // A stored callback means that the prompt is up, which is the moment this half of the test
    // wants to cancel in.
    ASSERT_TRUE(test::waitUntil([&] { return static_cast<bool>(heldApproval); }));
    EXPECT_TRUE(manager->isInstalling());
    EXPECT_EQ(approvalsWithdrawn, 0);
    operation->cancel();
    EXPECT_EQ(approvalsWithdrawn, 1);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error().message, "Extension installation was cancelled.");
    // The failure code is checked besides the text, so callers can tell a cancellation from other
    // errors without comparing messages.
    EXPECT_TRUE(isExtensionFailure(result->error(), ExtensionFailureCode::cancelled));
    EXPECT_FALSE(manager->isInstalling());
    // Approves after the cancellation; the settle that follows gives a wrongly resumed
    // installation the time to show itself.
    heldApproval(true);
    settle(*manager);
    EXPECT_TRUE(manager->records().empty());
    // Cancelled before the file work ran.
    holdApproval = false;
    result.reset();
    operation = manager->installPackage(folder, nullptr, [&](Status s) { result.emplace(s); });
    // The main loop has not run since the start, so no result of the file work can have been
    // delivered yet.
    operation->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(isExtensionFailure(result->error(), ExtensionFailureCode::cancelled));
    settle(*manager);
    EXPECT_TRUE(manager->records().empty());
    EXPECT_TRUE(engine.contexts.empty());
    EXPECT_EQ(storeEntriesBut({}), std::vector<std::string>{});
    EXPECT_FALSE(manager->isInstalling());
}

// The first installation is parked at its prompt while two more are tried, one from a folder and
// one from the store. Both must be turned away without disturbing the first, which then completes
// normally.
TEST_F(BrowserExtensionsTest, OneInstallationAtATime) {
    auto manager = makeManager();
    holdApproval = true;
    std::optional<Status> first;
    manager->installPackage(makeFolder("first", R"({"name": "First", "version": "1"})"), nullptr, [&](Status s) { first.emplace(s); });
    ASSERT_TRUE(test::waitUntil([&] { return static_cast<bool>(heldApproval); }));
    const auto second = install(*manager, makeFolder("second", R"({"name": "Second", "version": "1"})"));
    EXPECT_EQ(second.error().message, BrowserExtensions::kBusyText);
    // A package is supplied so that the busy text cannot be mistaken for a failed download.
    storePackage = std::string("irrelevant");
    const auto third = installFromStore(*manager, std::string(kStoreLink) + std::string(32, 'a'));
    EXPECT_EQ(third.error().message, BrowserExtensions::kBusyText);
    // The busy check comes before the download, so nothing was requested.
    EXPECT_TRUE(downloads.empty());
    heldApproval(true);
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(first->ok());
    ASSERT_EQ(manager->records().size(), 1u);
    EXPECT_EQ(manager->records()[0].name, "First");
}

// Runs the store path through a mismatch, a success, a duplicate and a malformed link with one
// manager. The steps build on each other: the download counts include the mismatched attempt, and
// the duplicate needs the record from the success.
TEST_F(BrowserExtensionsTest, StoreRoadVerifiesThePackageAndRefusesDuplicates) {
    runCommand("mkdir -p " + shellQuote(temp.file("keys")));
    const auto zip = makeZip("store", R"({"manifest_version": 3, "version": "2.0", "permissions": ["nativeMessaging"]})");
    const auto crx = test::makeCrxFixture(temp.file("keys"), zip);
    auto manager = makeManager();
    const std::string link = kStoreLink + crx.identifier;

    // A package signed for another identifier than the link's.
    storePackage = crx.package;
    const std::string otherId(32, 'b');
    // The package is genuine but signed for crx.identifier, not for the identifier in the link.
    // That can be found out only after the download, so this attempt uses up downloads[0].
    auto status = installFromStore(*manager, kStoreLink + otherId);
    EXPECT_EQ(status.error().message, "The downloaded package does not match the requested Chrome extension.");
    settle(*manager);
    EXPECT_EQ(storeEntriesBut({}), std::vector<std::string>{});
    EXPECT_TRUE(manager->records().empty());

    // The real one.
    status = installFromStore(*manager, link);
    ASSERT_TRUE(status.ok()) << status.error().message;
    ASSERT_EQ(manager->records().size(), 1u);
    const auto record = manager->records()[0];
    EXPECT_EQ(record.storeIdentifier, crx.identifier);
    EXPECT_EQ(record.resourceName, "extension.zip");
    EXPECT_EQ(record.name, "extension");  // no name of its own: the staged file's name
    // With a store identifier, the context is known by it and not by the lower-case record
    // identifier used for local packages.
    EXPECT_EQ(engine.contexts.at(record.id).uniqueIdentifier, crx.identifier);
    ASSERT_EQ(downloads.size(), 2u);
    // The store parameters are themselves percent-encoded inside the address: %3D stands for "="
    // and %26 for "&", so the identifier sits in a nested query.
    EXPECT_NE(downloads[1].find("id%3D" + crx.identifier + "%26installsource%3Dondemand%26uc"), std::string::npos) << downloads[1];
    settle(*manager);
    EXPECT_EQ(storeEntriesBut({record.id}), std::vector<std::string>{});  // the private staging folder is gone
    EXPECT_EQ(manager->installedStoreIdentifiers(), std::set<std::string>{crx.identifier});
    EXPECT_TRUE(manager->installingChromeWebStoreIDs().empty());

    // The same extension again: refused before anything is downloaded.
    status = installFromStore(*manager, link);
    EXPECT_EQ(status.error().message, BrowserExtensions::kAlreadyInstalledText);
    // Still two, so the duplicate was recognised from the link alone.
    EXPECT_EQ(downloads.size(), 2u);
    EXPECT_EQ(manager->records().size(), 1u);
    EXPECT_FALSE(manager->isInstalling());

    // Links that are not store detail links never start anything.
    status = installFromStore(*manager, "http://chromewebstore.google.com/detail/x/" + crx.identifier);
    EXPECT_EQ(status.error().message, "Paste an HTTPS extension detail link from the Chrome Web Store.");
}

// The duplicate check at the start cannot see a record that arrives during the download, so it has
// to be made again afterwards. This test fits a record into that gap.
TEST_F(BrowserExtensionsTest, StoreInstallationThatLandsMeanwhileIsRefusedAfterTheDownload) {
    runCommand("mkdir -p " + shellQuote(temp.file("keys")));
    const auto crx = test::makeCrxFixture(temp.file("keys"), makeZip("store", R"({"name": "S", "version": "1"})"));
    auto manager = makeManager();
    storePackage = crx.package;
    std::optional<Status> first;
    // Not waited for: the download answer is posted to the main loop, which does not run before
    // the lines below have added the record.
    manager->installFromChromeWebStore(kStoreLink + crx.identifier, nullptr, nullptr, [&](Status s) { first.emplace(s); });
    // A record with the identifier appears while the download runs (for instance from a second window).
    auto seeded = manager->records();
    ExtensionRecord other;
    other.id = "5B0E0D5C-6B8F-4C44-9A45-2D7C2F0C9A10";
    other.name = "Other";
    other.resourceName = "resources";
    other.storeIdentifier = crx.identifier;
    // Changes the list in place, past the public interface. That gives the manager a record
    // without a package folder, a save or an engine context, so whatever is found later must come
    // from the refused installation.
    const_cast<std::vector<ExtensionRecord>&>(manager->records()).push_back(other);
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first->error().message, BrowserExtensions::kAlreadyInstalledText);
    settle(*manager);
    EXPECT_EQ(storeEntriesBut({}), std::vector<std::string>{});
    EXPECT_TRUE(engine.contexts.empty());
}

TEST_F(BrowserExtensionsTest, AFailedSaveTakesEverythingBack) {
    auto manager = makeManager();
    ASSERT_TRUE(install(*manager, makeFolder("kept", R"({"name": "Kept", "version": "1"})")).ok());
    const auto before = manager->records();
    // Makes the save of the list fail at its rename. The earlier installation is already saved, so
    // the failure hits the second one.
    files.failNext(test::FaultyFileOperations::Operation::rename, "installed.json");
    const auto status = install(*manager, makeFolder("lost", R"({"name": "Lost", "version": "1", "permissions": ["storage"]})"));
    ASSERT_FALSE(status.ok());
    settle(*manager);
    EXPECT_EQ(manager->records(), before);
    EXPECT_EQ(storedRecords(), before);
    EXPECT_EQ(engine.contexts.size(), 1u);
    // Two loads but one remaining context: the new extension was already loaded when the save
    // failed, so undoing it includes unloading it again.
    ASSERT_EQ(engine.loads.size(), 2u);
    // What the extension stored while it was loaded is removed with it.
    EXPECT_EQ(engine.removedData, std::vector<std::string>{engine.loads[1].uniqueIdentifier});
    EXPECT_EQ(storeEntriesBut({before[0].id}), std::vector<std::string>{});
}

// Three managers in turn stand for three runs of the program. Each block leaves on disk the state
// that the next one starts from, so the order of the calls matters.
TEST_F(BrowserExtensionsTest, LifeCycleTakesEffectAtOnceAndSurvivesARestart) {
    std::string id;
    {
        auto manager = makeManager();
        ASSERT_TRUE(install(*manager, makeFolder("life", R"({"name": "Life", "version": "1", "permissions": ["storage"]})")).ok());
        id = manager->records()[0].id;
        ASSERT_TRUE(engine.hasContext(id));

        ASSERT_TRUE(wait([&](auto done) { manager->setEnabled(false, id, done); }).ok());
        EXPECT_FALSE(engine.hasContext(id));
        // Disabling also closes the extension's open pages, which are identified by the record
        // identifier.
        EXPECT_EQ(engine.closedPages, std::vector<std::string>{id});
        EXPECT_FALSE(storedRecords()[0].isEnabled);

        // The extension is disabled here, so there is no context to change; the choice is only
        // saved and takes effect at the enable that follows.
        ASSERT_TRUE(wait([&](auto done) { manager->setAllowsPrivateTabs(true, id, done); }).ok());
        EXPECT_EQ(storedRecords()[0].allowsPrivateTabs, true);

        ASSERT_TRUE(wait([&](auto done) { manager->setEnabled(true, id, done); }).ok());
        ASSERT_TRUE(engine.hasContext(id));
        EXPECT_TRUE(engine.contexts.at(id).hasAccessToPrivateData);
        EXPECT_TRUE(storedRecords()[0].isEnabled);

        // Now the extension is loaded, so the change must reach the live context at once and close
        // the popups that belong to private tabs.
        ASSERT_TRUE(wait([&](auto done) { manager->setAllowsPrivateTabs(false, id, done); }).ok());
        EXPECT_FALSE(engine.contexts.at(id).hasAccessToPrivateData);
        EXPECT_EQ(engine.closedPrivatePopups, std::vector<std::string>{id});
        ASSERT_TRUE(wait([&](auto done) { manager->setAllowsPrivateTabs(true, id, done); }).ok());
        EXPECT_TRUE(engine.contexts.at(id).hasAccessToPrivateData);
        // Ends the first run disabled but with private access allowed, the combination that the
        // next block reads back.
        ASSERT_TRUE(wait([&](auto done) { manager->setEnabled(false, id, done); }).ok());
        settle(*manager);
    }
    // The fake engine outlives the manager, so its contexts are dropped by hand to imitate a new
    // process. Otherwise the checks after the restore would see old contexts.
    engine.contexts.clear();
    {
        // Disabled with private access: nothing loads at start-up.
        auto manager = makeManager();
        ASSERT_EQ(manager->records().size(), 1u);
        EXPECT_FALSE(manager->records()[0].isEnabled);
        EXPECT_EQ(manager->records()[0].allowsPrivateTabs, true);
        bool restored = false;
        manager->restoreInstalledExtensions([&] { restored = true; });
        ASSERT_TRUE(test::waitUntil([&] { return restored; }));
        EXPECT_FALSE(engine.hasContext(id));
        // Leaves the extension enabled, so that the third run has something to load at start-up.
        ASSERT_TRUE(wait([&](auto done) { manager->setEnabled(true, id, done); }).ok());
        settle(*manager);
    }
    engine.contexts.clear();
    {
        auto manager = makeManager();
        bool restored = false;
        manager->restoreInstalledExtensions([&] { restored = true; });
        ASSERT_TRUE(test::waitUntil([&] { return restored; }));
        ASSERT_TRUE(engine.hasContext(id));
        EXPECT_TRUE(engine.contexts.at(id).hasAccessToPrivateData);
        EXPECT_FALSE(manager->snapshots()[0].isLoading);

        ASSERT_TRUE(wait([&](auto done) { manager->removeExtension(id, done); }).ok());
        EXPECT_TRUE(manager->records().empty());
        EXPECT_FALSE(engine.hasContext(id));
        std::string lower = id;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // Stored data is removed under the engine's identifier, the lower-case form, while the
        // package folder below is looked up by the upper-case one.
        EXPECT_EQ(engine.removedData, std::vector<std::string>{lower});
        settle(*manager);
        EXPECT_FALSE(pathExists(store + "/" + id));
        EXPECT_EQ(storeEntriesBut({}), std::vector<std::string>{});
    }
    // A fourth start proves that the removal was saved and not just applied in memory.
    auto manager = makeManager();
    EXPECT_TRUE(manager->records().empty());
}

TEST_F(BrowserExtensionsTest, LifeCycleRefusalsAndRestoredStateOnFailedSaves) {
    auto manager = makeManager();
    ASSERT_TRUE(install(*manager, makeFolder("x", R"({"name": "X", "version": "1"})")).ok());
    const auto id = manager->records()[0].id;
    // Has the form of a record identifier but belongs to no record.
    const std::string unknown = "0F0E0D0C-0B0A-4908-8706-050403020100";
    struct Case {
        std::string name;
        std::function<void(BrowserExtensions::Completion)> start;
        std::string error;
    };
    const std::vector<Case> refusals = {
        {"enable unknown", [&](auto done) { manager->setEnabled(true, unknown, done); }, "This extension is no longer installed."},
        {"private unknown", [&](auto done) { manager->setAllowsPrivateTabs(true, unknown, done); }, "This extension is no longer installed."},
        {"remove unknown", [&](auto done) { manager->removeExtension(unknown, done); }, "This extension is no longer installed."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wait(c.start).error().message, c.error);
    }
    EXPECT_EQ(manager->openOptionsPage(unknown).error().message, "Enable this extension before opening its controls.");
    EXPECT_TRUE(manager->openOptionsPage(id).ok());
    EXPECT_TRUE(manager->performAction(id).ok());

    // Each failed save puts the flag back and leaves the loaded state as it was.
    files.failNext(test::FaultyFileOperations::Operation::rename, "installed.json");
    EXPECT_FALSE(wait([&](auto done) { manager->setEnabled(false, id, done); }).ok());
    EXPECT_TRUE(manager->records()[0].isEnabled);
    EXPECT_TRUE(engine.hasContext(id));
    files.failNext(test::FaultyFileOperations::Operation::rename, "installed.json");
    EXPECT_FALSE(wait([&](auto done) { manager->setAllowsPrivateTabs(true, id, done); }).ok());
    EXPECT_EQ(manager->records()[0].allowsPrivateTabs, false);
    files.failNext(test::FaultyFileOperations::Operation::rename, "installed.json");
    EXPECT_FALSE(wait([&](auto done) { manager->removeExtension(id, done); }).ok());
    ASSERT_EQ(manager->records().size(), 1u);
    EXPECT_TRUE(engine.hasContext(id));
    // An unload the engine refuses keeps the extension installed and loaded.
    engine.failNextUnload = true;
    EXPECT_EQ(wait([&](auto done) { manager->removeExtension(id, done); }).error().message, "The engine could not unload the extension.");
    EXPECT_EQ(storedRecords().size(), 1u);
    EXPECT_TRUE(engine.hasContext(id));

    // A record busy with an enable reports the busy text on removal; a second disable is ignored.
    engine.failNextLoad = false;
    std::optional<Status> disabling;
    // Not waited for, so the record is still busy when the next calls arrive.
    manager->setEnabled(false, id, [&](Status s) { disabling.emplace(s); });
    // The record is marked busy before setEnabled returns, so there is no gap in which a second
    // operation could slip in.
    EXPECT_TRUE(manager->operationIDs().count(id));
    EXPECT_EQ(wait([&](auto done) { manager->removeExtension(id, done); }).error().message, BrowserExtensions::kBusyText);
    // Asking for the state that is already on its way is answered with success, whereas the
    // conflicting removal above is an error.
    EXPECT_TRUE(wait([&](auto done) { manager->setEnabled(false, id, done); }).ok());
    ASSERT_TRUE(test::waitUntil([&] { return disabling.has_value(); }));
    EXPECT_TRUE(disabling->ok());
    EXPECT_FALSE(manager->records()[0].isEnabled);
}

TEST_F(BrowserExtensionsTest, FailedLoadsAreRecordedAndClearedByTheNextEnable) {
    std::string id;
    {
        auto manager = makeManager();
        ASSERT_TRUE(install(*manager, makeFolder("gone", R"({"name": "Gone", "version": "1"})")).ok());
        id = manager->records()[0].id;
        // Lets the first manager's file work end before the package is moved away under it.
        settle(*manager);
    }
    engine.contexts.clear();
    const auto package = store + "/" + id + "/resources";
    // With its resources missing, the extension cannot load at the next start, though its record
    // is intact.
    runCommand("mv " + shellQuote(package) + " " + shellQuote(package + ".aside"));
    auto manager = makeManager();
    bool restored = false;
    manager->restoreInstalledExtensions([&] { restored = true; });
    // The restore reports that it is done even when an extension failed to load; the failure is
    // kept per record instead.
    ASSERT_TRUE(test::waitUntil([&] { return restored; }));
    ASSERT_TRUE(manager->failures().count(id));
    auto snapshot = manager->snapshots()[0];
    EXPECT_EQ(snapshot.errorMessage, manager->failures().at(id));
    EXPECT_FALSE(snapshot.isLoading);
    runCommand("mv " + shellQuote(package + ".aside") + " " + shellQuote(package));
    // Enabling tries the load again now that the package is back, and a success removes the stored
    // failure from both the map and the snapshot.
    ASSERT_TRUE(wait([&](auto done) { manager->setEnabled(true, id, done); }).ok());
    EXPECT_FALSE(manager->failures().count(id));
    EXPECT_FALSE(manager->snapshots()[0].errorMessage);
}

// A list that cannot be read must neither block new installations nor be lost. It is moved to a
// second name, the user is told where it is, and the package folders it may refer to are spared.
TEST_F(BrowserExtensionsTest, AnUnreadableRecordsFileIsSetAsideAndInstallingGoesOn) {
    const std::string packageFolder = "5B0E0D5C-6B8F-4C44-9A45-2D7C2F0C9A10";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    // The kinds differ in where reading goes wrong: bad JSON, no content, an object where a list
    // is expected, a required key left out, and paths that are no regular file. The link to
    // /dev/zero has no end, so simply reading it to the end would not return.
    const std::vector<Case> unusable = {
        {"truncated", [](const std::string& path) { writeText(path, "{"); }},
        {"empty", [](const std::string& path) { writeText(path, ""); }},
        {"wrong types", [](const std::string& path) { writeText(path, "{}"); }},
        {"missing key",
         [](const std::string& path) {
             // The key left out is isEnabled; the record is otherwise complete.
             writeText(path, R"([{"id": "5B0E0D5C-6B8F-4C44-9A45-2D7C2F0C9A10", "name": "a", "version": "1", "summary": "", )"
                             R"("resourceName": "resources", "permissions": [], "websiteAccess": [], "hasOptions": false, "hasAction": false}])");
         }},
        {"folder", [](const std::string& path) { runCommand("mkdir -p " + shellQuote(path)); }},
        {"link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
    };
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.name);
        // Notices are collected in a shared object, so those of the previous case are dropped to
        // make the count of one below meaningful.
        StorageNotices::shared().reset();
        // Starts each case from a fresh store that holds one package folder no readable list
        // mentions.
        runCommand("rm -rf " + shellQuote(store) + " && mkdir -p " + shellQuote(store + "/" + packageFolder));
        writeText(store + "/" + packageFolder + "/manifest.json", "{}");
        c.make(store + "/installed.json");
        struct stat before {};
        // Taken with lstat so that in the link case the inode is that of the link and not of its
        // target.
        ASSERT_EQ(::lstat((store + "/installed.json").c_str(), &before), 0);
        // The load reports the failure; the manager is the one that sets the list aside.
        EXPECT_FALSE(loadExtensionRecords(FileOperations::system(), store + "/installed.json").ok());

        auto manager = makeManager();
        EXPECT_TRUE(manager->records().empty());
        EXPECT_FALSE(manager->installedMetadataError());
        struct stat kept {};
        ASSERT_EQ(::lstat((store + "/installed.unreadable.json").c_str(), &kept), 0);
        // The same inode under the new name shows that the entry was renamed rather than copied,
        // so its content is kept whatever it is.
        EXPECT_EQ(kept.st_ino, before.st_ino);
        const auto notices = StorageNotices::shared().takePending();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices.front().detail.find(store + "/installed.unreadable.json"), std::string::npos) << notices.front().detail;

        // The folders the set-aside list may name stay through the start-up sweep; installing works.
        bool restored = false;
        manager->restoreInstalledExtensions([&] { restored = true; });
        ASSERT_TRUE(test::waitUntil([&] { return restored; }));
        // The source name includes the case name because the temporary folder lasts through all
        // cases. One case name contains slashes, which works because the folder is made with mkdir
        // -p.
        ASSERT_TRUE(install(*manager, makeFolder(std::string("again-") + c.name, R"({"name": "Again", "version": "1"})")).ok());
        settle(*manager);
        ASSERT_EQ(storedRecords().size(), 1u);
        // A start-up normally sweeps away a package folder without a record, as a later test
        // shows. This one stays because the list that was set aside may still name it.
        EXPECT_EQ(readText(store + "/" + packageFolder + "/manifest.json"), "{}");
    }
}

// Keys such as optionalPermissions and storeIdentifier may be absent from a stored record.
// Decoding accepts that, and encoding leaves them out again instead of writing null or empty
// values, so the text comes back unchanged except for the unknown key.
TEST_F(BrowserExtensionsTest, RecordsReadWithoutOptionalKeysAndAreWrittenBackWithoutThem) {
    const std::string stored =
        R"([{"id":"5B0E0D5C-6B8F-4C44-9A45-2D7C2F0C9A10","name":"a","version":"1","summary":"","resourceName":"resources",)"
        R"("permissions":[],"websiteAccess":[],"hasOptions":false,"hasAction":false,"isEnabled":false,"unknownKey":3}])";
    auto decoded = decodeExtensionRecords(stored);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(encodeExtensionRecords(*decoded),
              R"([{"id":"5B0E0D5C-6B8F-4C44-9A45-2D7C2F0C9A10","name":"a","version":"1","summary":"","resourceName":"resources",)"
              R"("permissions":[],"websiteAccess":[],"hasOptions":false,"hasAction":false,"isEnabled":false}])");
    EXPECT_TRUE(decodeExtensionRecords("[]").ok());
    // No list yet is no extensions, not a failure.
    const auto none = loadExtensionRecords(FileOperations::system(), store + "/installed.json");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    struct AgentCase {
        std::string stored;
        std::optional<PasswordAgent> agent;
    };
    // An empty agent means that decoding must fail. The third row is accepted but read as other,
    // the fourth is valid JSON with an unknown value, and the last lacks the quotes that JSON
    // needs.
    for (const auto& c : std::vector<AgentCase>{{"\"applePasswords\"", PasswordAgent::applePasswords},
                                                {"\"other\"", PasswordAgent::other},
                                                {"\"onePassword\"", PasswordAgent::other},
                                                {"\"bitwarden\"", std::nullopt},
                                                {"other", std::nullopt}}) {
        SCOPED_TRACE(c.stored);
        const auto agent = decodePasswordAgent(c.stored);
        EXPECT_EQ(agent.ok(), c.agent.has_value());
        if (agent && c.agent) {
            EXPECT_EQ(*agent, *c.agent);
        }
    }
    EXPECT_EQ(decodePasswordAgent("\"bitwarden\"").error().message, "Unknown password manager choice");
}

TEST_F(BrowserExtensionsTest, StartUpSweepsWhatAnInterruptedRunLeft) {
    std::string id;
    {
        auto manager = makeManager();
        ASSERT_TRUE(install(*manager, makeFolder("kept", R"({"name": "Kept", "version": "1"})")).ok());
        id = manager->records()[0].id;
        settle(*manager);
    }
    // One example of each kind of leftover: a package folder without a record, a folder set aside
    // for removal, a store staging folder, and a temporary file name of the list. They are created
    // as non-empty folders, so the sweep must delete recursively.
    const std::vector<std::string> leftovers = {"1A2B3C4D-0000-4000-8000-000000000001", ".removed-ABC", ".store-DEF", ".installed.json.12.0.5.tmp"};
    for (const auto& name : leftovers) runCommand("mkdir -p " + shellQuote(store + "/" + name + "/x"));
    // A preparation cut short inside the package folder.
    runCommand("mkdir -p " + shellQuote(store + "/" + id + "/.runtime-0F1E/copy"));
    // A name that matches none of the manager's own patterns must survive the sweep.
    writeText(store + "/notes.txt", "mine");
    auto manager = makeManager();
    bool restored = false;
    manager->restoreInstalledExtensions([&] { restored = true; });
    ASSERT_TRUE(test::waitUntil([&] { return restored; }));
    settle(*manager);
    EXPECT_EQ(storeEntriesBut({id}), std::vector<std::string>{"notes.txt"});
    // rfind with position 0 can match only at the start of the name, so it returns 0 exactly when
    // the name begins with the prefix.
    for (const auto& name : entries(store + "/" + id)) EXPECT_NE(name.rfind(".runtime-", 0), 0u) << name;
    // Without this, the loop above would also pass if the whole package folder had been swept
    // away.
    EXPECT_FALSE(entries(store + "/" + id).empty());
}

TEST_F(BrowserExtensionsTest, SnapshotsAndTheCoalescedChangeSignal) {
    auto manager = makeManager();
    EXPECT_TRUE(manager->snapshots().empty());
    // The escape in the raw string becomes a real null character when the JSON is parsed; the
    // snapshot shows the name with that character taken out.
    ASSERT_TRUE(install(*manager, makeFolder("snap", R"({"name": "Snap\u0000py", "version": "1"})")).ok());
    const auto id = manager->records()[0].id;
    // Set after the installation, so the snapshot must ask the engine afresh instead of using what
    // it knew at load time.
    engine.notes[id] = {"notifications", "idle", "unknownCode"};
    engine.contextErrors[id] = {"Error: [ipm]: No remote configuration. (404)", "First problem", "Second\u0007 problem"};
    auto snapshot = manager->snapshots()[0];
    EXPECT_EQ(snapshot.name, "Snappy");
    // Three errors went in and two come out: the one about the remote configuration is moved to
    // the warnings, and the others are joined by a line break with the bell character removed.
    EXPECT_EQ(snapshot.errorMessage, "First problem\nSecond problem");
    // The warning made from the error comes first. The notes follow in another order than the
    // engine gave them, and unknownCode, which has no text, is dropped.
    EXPECT_EQ(snapshot.compatibilityWarnings,
              (std::vector<std::string>{"Extension promotional messages are unavailable because their remote configuration could not be loaded.",
                                        BrowserExtensionCompatibility::noteTexts().at("idle"), BrowserExtensionCompatibility::noteTexts().at("notifications")}));
    EXPECT_FALSE(snapshot.allowsPrivateTabs);
    EXPECT_FALSE(snapshot.isLoading);

    int received = 0;
    auto token = center.addObserver(BrowserExtensions::kDidChangeNotification, [&](const Notification&) { ++received; }, manager.get());
    // Ten requests without running the main loop in between must merge into one notification.
    for (int i = 0; i < 10; ++i) manager->scheduleChangeNotification();
    ASSERT_TRUE(test::waitUntil([&] { return received > 0; }));
    test::letTimePass(0.05);  // a second notification would have come by now
    EXPECT_EQ(received, 1);
}

TEST_F(BrowserExtensionsTest, PageConfigurationGetsTheControllerAndOneFrameScript) {
    struct Page : ExtensionPageConfiguration {
        // Starts as a non-null marker, so a controller explicitly set to null can be told apart
        // from one that was never set.
        const void* controller = reinterpret_cast<const void*>(1);
        std::vector<std::string> scripts;
        void setExtensionController(const void* c) override { controller = c; }
        bool hasUserScript(const std::string& source) const override { return std::find(scripts.begin(), scripts.end(), source) != scripts.end(); }
        void addUserScript(const std::string& source) override { scripts.push_back(source); }
    };
    auto manager = makeManager();
    Page page;
    manager->configure(page);
    // Configuring the same page again must not add the script a second time, which is what
    // hasUserScript is there to detect.
    manager->configure(page);
    EXPECT_EQ(page.controller, &engine);
    EXPECT_EQ(page.scripts, std::vector<std::string>{"/* extension frame */"});
    // Without a controller the page is still written to: its marker becomes null, and no script is
    // added.
    engine.hasController = false;
    Page bare;
    manager->configure(bare);
    EXPECT_EQ(bare.controller, nullptr);
    EXPECT_TRUE(bare.scripts.empty());
}

TEST_F(BrowserExtensionsTest, NativeMessagingEligibilityAndManagementInfo) {
    auto manager = makeManager();
    // Records are added straight to the manager's list and contexts straight to the engine, which
    // makes combinations possible that an installation would refuse, such as several records with
    // one store identifier.
    auto& records = const_cast<std::vector<ExtensionRecord>&>(manager->records());
    const auto add = [&](const std::string& id, std::optional<std::string> store, std::vector<std::string> permissions,
                         std::vector<std::string> optional) {
        ExtensionRecord record;
        record.id = id;
        record.name = "N";
        record.version = "1";
        record.resourceName = "extension.zip";
        record.permissions = permissions;
        record.optionalPermissions = optional;
        record.storeIdentifier = store;
        record.isEnabled = true;
        records.push_back(record);
        ExtensionContextConfiguration context;
        context.recordId = id;
        context.grantedPermissions = permissions;
        // Every context is granted native messaging, whether or not the record asks for it. A
        // refusal in the table must therefore come from the record's store identifier or its
        // requested permissions.
        context.grantedPermissions.push_back("nativeMessaging");
        // The version differs from the record's "1", so the result shows which of the two is
        // reported.
        context.manifest = {{"version", "1.5"}, {"permissions", {"storage"}}};
        engine.contexts[id] = context;
    };
    const std::string good(32, 'c');
    add("00000000-0000-4000-8000-000000000001", good, {"nativeMessaging"}, {});
    // An optional request counts as well as a required one.
    add("00000000-0000-4000-8000-000000000002", good, {}, {"nativeMessaging"});
    add("00000000-0000-4000-8000-000000000003", std::nullopt, {"nativeMessaging"}, {});
    // This and the next two each break one rule for store identifiers: 31 letters instead of 32, a
    // letter outside a to p, and an upper-case letter.
    add("00000000-0000-4000-8000-000000000004", std::string(31, 'c'), {"nativeMessaging"}, {});
    add("00000000-0000-4000-8000-000000000005", std::string(31, 'c') + "q", {"nativeMessaging"}, {});
    add("00000000-0000-4000-8000-000000000006", std::string(31, 'c') + "C", {"nativeMessaging"}, {});
    add("00000000-0000-4000-8000-000000000007", good, {"storage"}, {});
    add("00000000-0000-4000-8000-000000000008", std::nullopt, {"storage"}, {});
    struct Case {
        std::string id;
        std::string outcome;
    };
    const std::string notFromStore = "Native messaging requires an extension installed from the Chrome Web Store.";
    // The ninth identifier belongs to no record, so it gets the answer for an extension that is
    // not enabled.
    for (const auto& c : std::vector<Case>{{"00000000-0000-4000-8000-000000000001", good},
                                           {"00000000-0000-4000-8000-000000000002", good},
                                           {"00000000-0000-4000-8000-000000000003", notFromStore},
                                           {"00000000-0000-4000-8000-000000000004", notFromStore},
                                           {"00000000-0000-4000-8000-000000000005", notFromStore},
                                           {"00000000-0000-4000-8000-000000000006", notFromStore},
                                           {"00000000-0000-4000-8000-000000000007", "This extension did not request native messaging permission."},
                                           // The store identifier is looked at before the permission.
                                           {"00000000-0000-4000-8000-000000000008", notFromStore},
                                           {"00000000-0000-4000-8000-000000000009", "Enable this extension before opening its controls."}}) {
        SCOPED_TRACE(c.id);
        const auto result = manager->nativeMessagingStoreIdentifier(c.id);
        EXPECT_EQ(result ? result->second : result.error().message, c.outcome);
    }
    // The first record passed above, so the new refusal is due to the revocation alone. It shows
    // that the permission is looked up at the time of the call.
    engine.revoked.insert("nativeMessaging");
    EXPECT_EQ(manager->nativeMessagingStoreIdentifier("00000000-0000-4000-8000-000000000001").error().message,
              "Native messaging permission has been revoked or expired.");
    EXPECT_FALSE(manager->isBundledPasswordsExtension("00000000-0000-4000-8000-000000000001"));

    const Date now = std::chrono::system_clock::now();
    // One hour before the time passed to managementInfo, so the result does not depend on how long
    // the test takes.
    engine.expiries["expired"] = now - std::chrono::hours(1);
    engine.contexts["00000000-0000-4000-8000-000000000007"].grantedPermissions.push_back("expired");
    const auto info = manager->managementInfo("00000000-0000-4000-8000-000000000007", now);
    ASSERT_TRUE(info);
    // The reported id is the store identifier, not the record identifier used for the lookup.
    EXPECT_EQ((*info)["id"], good);
    EXPECT_EQ((*info)["version"], "1.5");
    EXPECT_EQ((*info)["enabled"], true);
    EXPECT_EQ((*info)["installType"], "normal");
    EXPECT_EQ((*info)["permissions"], json({"storage"}));  // nativeMessaging is granted but was not requested
    EXPECT_FALSE(info->contains("optionsUrl"));
    EXPECT_FALSE(info->contains("homepageUrl"));
    EXPECT_FALSE(manager->managementInfo("00000000-0000-4000-8000-000000000009", now));
}

TEST_F(BrowserExtensionsTest, AChangeQueuedWhenTheManagerGoesStillReachesTheDisk) {
    {
        auto manager = makeManager();
        ASSERT_TRUE(install(*manager, makeFolder("late", R"({"name": "Late", "version": "1"})")).ok());
        // The completion is ignored and the block ends right away, so the manager is destroyed
        // while this change may still be waiting to be saved.
        manager->setAllowsPrivateTabs(true, manager->records()[0].id, [](Status) {});
    }
    // Read without settling first: by the time the destructor has returned, the change must
    // already be on disk.
    ASSERT_EQ(storedRecords().size(), 1u);
    EXPECT_EQ(storedRecords()[0].allowsPrivateTabs, true);
}

TEST(ExtensionPermissionSummary, ListsPermissionsThenWebsites) {
    struct Case {
        std::vector<std::string> permissions;
        std::vector<std::string> sites;
        std::string summary;
    };
    // The order is permissions, then websites. In the third row the escape character and the line
    // break are removed but the rest stays, so "tabs" followed by a colour code becomes "tabs[31m"
    // and cannot affect the display.
    for (const auto& c : std::vector<Case>{
             {{}, {}, "No website access or additional permissions requested."},
             {{"nativeMessaging", "storage"}, {"<all_urls>"},
              "\u2022 Connect to installed apps, with your permission\n\u2022 storage\n\u2022 Read and change data on all websites"},
             {{"tabs\u001b[31m"}, {"https://a.example/*\n"}, "\u2022 tabs[31m\n\u2022 Read and change data on https://a.example/*"},
         }) {
        EXPECT_EQ(permissionSummary(c.permissions, c.sites), c.summary);
    }
    ExtensionRecord record;
    // The tab is dropped and not replaced by a space, which gives "TabTool" in the title.
    record.name = "Tab\tTool";
    const auto text = installationApproval(record, {"Bad pattern", "Missing icon"});
    EXPECT_EQ(text.title, "Install TabTool?");
    // The engine's messages come last, after the closing sentence about trust, one per line. With
    // no messages the heading is left out too.
    EXPECT_NE(text.detail.find("trust.\n\nWebKit reported:\nBad pattern\nMissing icon"), std::string::npos);
    EXPECT_EQ(installationApproval(record, {}).detail.find("WebKit reported"), std::string::npos);
    // Native messaging is promised only to a package that can have it: one with a store identifier.
    record.permissions = {"nativeMessaging"};
    const std::string promise = "Connect to installed apps, with your permission";
    // The middle identifier has the right length but ends in a letter outside a to p, so it counts
    // as having none.
    for (const auto& [store, promised] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, false}, {std::string(31, 'c') + "q", false}, {std::string(32, 'c'), true}}) {
        record.storeIdentifier = store;
        const auto detail = installationApproval(record, {}).detail;
        EXPECT_EQ(detail.find(promise) != std::string::npos, promised) << detail;
        if (!promised) {
            // Native messaging is the only permission here, so hiding it leaves an empty list and
            // the text falls back to the sentence for no permissions.
            EXPECT_NE(detail.find("No website access or additional permissions requested."), std::string::npos) << detail;
        }
    }
}

}  // namespace
}  // namespace quenmar
