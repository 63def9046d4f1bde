// The password-manager switch and the shipped password-manager package, with a throwaway-key CRX as the
// shipped package.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "extensions/BrowserExtensions.h"
#include "extensions/BundledPasswordsPackage.h"
#include "foundation/FileOperations.h"
#include "foundation/NotificationCenter.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/FakeExtensionEngine.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::readText;
using test::runCommand;
using test::shellQuote;
using test::writeText;
using Op = test::FaultyFileOperations::Operation;

// Uses lstat so that a symbolic link counts as existing even when its target is gone.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The tests compare stored records with these values, among them the name, version, permissions,
// website access and the presence of an action. Change them together.
const char* const kPasswordsManifest = R"({"manifest_version": 3, "name": "Passwords", "version": "3.1", "description": "Fills passwords",
  "permissions": ["nativeMessaging", "storage"], "host_permissions": ["<all_urls>"], "action": {"default_popup": "popup.html"}})";

// The store folder, the fake engine and the faulty file layer belong to the fixture and outlive
// each manager. Making a second manager on the same store therefore acts as a restart of the
// browser, provided the test also clears the engine's contexts.
class PasswordAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = temp.file("WebExtensions");
        // The store folder is not created here. A test that needs a file in it before the first
        // manager starts has to make the folder itself.
        runCommand("mkdir -p " + shellQuote(temp.file("keys")) + " " + shellQuote(temp.file("source")));
        writeText(temp.file("source/manifest.json"), kPasswordsManifest);
        writeText(temp.file("source/popup.html"), "<p>popup</p>\n");
        const auto zip = temp.file("passwords.zip");
        // Zipping from inside the source folder puts manifest.json at the archive's root instead
        // of under "source/".
        runCommand("cd " + shellQuote(temp.file("source")) + " && zip -q -X -r " + shellQuote(zip) + " .");
        // The fixture holds the signed package, the identifier that belongs to its key and the
        // plain archive. Tests expect the stored archive to equal the last of these, not the whole
        // package.
        crx = test::makeCrxFixture(temp.file("keys"), zip);
        package = temp.file("passwords.crx");
        writeText(package, crx.package);
    }

    std::unique_ptr<BrowserExtensions> makeManager(bool ships = true) {
        // The options hold pointers to fixture members, so a manager must not outlive the fixture.
        // Tests keep it as a local variable, which is destroyed first.
        BrowserExtensions::Options options;
        options.directory = store;
        options.engine = &engine;
        options.files = &files;
        options.notifications = &center;
        // Without a path the identifier is still set, so the manager knows which extension it is
        // about but has no package to install it from.
        if (ships) options.bundledPasswordsPath = package;
        options.bundledPasswordsIdentifier = crx.identifier;
        auto manager = std::make_unique<BrowserExtensions>(options);
        // Says yes to any request at once and notes its title. An empty approvals list then proves
        // that an installation went ahead without asking.
        manager->approveInstallation = [this](const std::string& title, const std::string&, const void*,
                                              std::function<void(bool)> done) -> std::function<void()> {
            approvals.push_back(title);
            done(true);
            return nullptr;
        };
        return manager;
    }
    // Turns a call with a completion into one that returns its status. It works whether the
    // completion runs during the call or later.
    Status wait(const std::function<void(BrowserExtensions::Completion)>& start) {
        std::optional<Status> result;
        start([&](Status status) { result.emplace(std::move(status)); });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        // After a timeout the caller gets a failed status instead of reading an empty optional.
        // The expectation above has already failed the test, so a test that expects a failure
        // cannot pass by timing out.
        return result.value_or(Status(Error{"timed out"}));
    }
    Status select(BrowserExtensions& manager, PasswordAgent agent) {
        return wait([&](auto done) { manager.selectPasswordAgent(agent, done); });
    }
    // The callback marks the end of restoring, and waiting for the file work afterwards lets tests
    // read the store from disk without a race. Call this before the first selection, as the tests
    // here do.
    void restore(BrowserExtensions& manager) {
        bool restored = false;
        manager.restoreInstalledExtensions([&] { restored = true; });
        ASSERT_TRUE(test::waitUntil([&] { return restored; }));
        manager.waitForFileWork();
    }
    // An unreadable list comes back as empty. Tests that use at(0) then fail with an exception
    // instead of reading past the end.
    std::vector<ExtensionRecord> storedRecords() {
        auto decoded = decodeExtensionRecords(readText(store + "/installed.json"));
        return decoded ? *decoded : std::vector<ExtensionRecord>{};
    }
    // The marker tells a choice that was never written from a file that exists but is empty.
    std::string storedChoice() { return exists(store + "/password-agent.json") ? readText(store + "/password-agent.json") : "(none)"; }
    // Everything in the record's package folder.
    std::string packageEntries(const std::string& id) {
        // Discarding error output makes a missing folder give an empty string instead of the text
        // of an ls error.
        return runCommand("ls -A " + shellQuote(store + "/" + id) + " 2>/dev/null").output;
    }

    // Declared first so that it is destroyed last, after the members that work with files inside
    // it.
    test::TempDir temp;
    std::string store, package;
    test::CrxFixture crx;
    test::FakeExtensionEngine engine;
    test::FaultyFileOperations files;
    NotificationCenter center;
    std::vector<std::string> approvals;
};

TEST_F(PasswordAgentTest, ChoosingInstallsAndLoadsWithoutApprovalAndOtherUnloads) {
    runCommand("mkdir -p " + shellQuote(store));
    // The choice is stored as a JSON string, quotes included. It has to be there before the
    // manager starts, because with no stored choice the start-up installs the shipped package by
    // itself.
    writeText(store + "/password-agent.json", "\"other\"");
    auto manager = makeManager();
    restore(*manager);
    EXPECT_TRUE(manager->records().empty()) << "nothing is installed while another manager is chosen";

    ASSERT_TRUE(select(*manager, PasswordAgent::applePasswords).ok()) << manager->passwordAgentSelectionError().value_or("");
    ASSERT_EQ(manager->records().size(), 1u);
    // A copy, so the identifier stays usable after later selections change the manager's own list.
    const auto record = manager->records()[0];
    EXPECT_TRUE(approvals.empty());
    EXPECT_EQ(record.storeIdentifier, crx.identifier);
    EXPECT_EQ(record.name, "Passwords");
    EXPECT_TRUE(record.isEnabled);
    EXPECT_TRUE(engine.hasContext(record.id));
    EXPECT_EQ(storedChoice(), "\"applePasswords\"");
    EXPECT_EQ(manager->selectedPasswordAgent(), PasswordAgent::applePasswords);
    EXPECT_FALSE(manager->isChangingPasswordAgent());
    EXPECT_FALSE(manager->isInstalling());
    const auto snapshot = manager->snapshots()[0];
    EXPECT_TRUE(snapshot.isBundled);
    EXPECT_TRUE(snapshot.isPasswordAgent);
    // Only the switch changes it.
    EXPECT_FALSE(wait([&](auto done) { manager->setEnabled(false, record.id, done); }).ok());
    EXPECT_FALSE(wait([&](auto done) { manager->removeExtension(record.id, done); }).ok());

    ASSERT_TRUE(select(*manager, PasswordAgent::other).ok());
    EXPECT_FALSE(engine.hasContext(record.id));
    // The whole list is compared, so the page closing must have happened once, for this extension,
    // and not during the earlier steps.
    EXPECT_EQ(engine.closedPages, std::vector<std::string>{record.id});
    // Switching away disables the record but keeps it and its package, which is what makes the
    // reuse below possible.
    EXPECT_FALSE(storedRecords().at(0).isEnabled);
    EXPECT_EQ(storedChoice(), "\"other\"");

    // Back again: the intact package is reused, not reinstalled.
    ASSERT_TRUE(select(*manager, PasswordAgent::applePasswords).ok());
    EXPECT_EQ(manager->records().size(), 1u);
    EXPECT_TRUE(engine.hasContext(record.id));
    EXPECT_TRUE(storedRecords().at(0).isEnabled);
    // File work can still be pending after the completion. The listing afterwards allows one
    // package folder and the two JSON files, so a second copy or a staging leftover would fail it.
    manager->waitForFileWork();
    EXPECT_EQ(runCommand("ls -A " + shellQuote(store)).output, record.id + "\ninstalled.json\npassword-agent.json\n");
}

TEST_F(PasswordAgentTest, StartUpInstallsTheShippedPackageAndBringsEveryRecordInLine) {
    {
        // The inner scope destroys the first manager before the second one opens the same store.
        // No choice has been stored yet, and that counts as choosing the shipped manager.
        auto manager = makeManager();
        restore(*manager);
        ASSERT_EQ(manager->records().size(), 1u);
        EXPECT_TRUE(engine.hasContext(manager->records()[0].id));
        EXPECT_FALSE(manager->bundledPasswordsError());
    }
    // The fake engine outlives the manager. Without clearing it, contexts from the first run would
    // look as if the second one had loaded them.
    engine.contexts.clear();
    // The choice changed behind the manager's back: the start-up sync disables the record and loads nothing.
    writeText(store + "/password-agent.json", "\"other\"");
    auto manager = makeManager();
    restore(*manager);
    EXPECT_FALSE(manager->records()[0].isEnabled);
    EXPECT_FALSE(storedRecords()[0].isEnabled);
    EXPECT_TRUE(engine.contexts.empty());
}

// With no package and no record there is nothing to enable, so choosing the shipped manager fails
// and writes no choice. Choosing the other manager needs no record, so it succeeds and also clears
// the remembered error.
TEST_F(PasswordAgentTest, WithoutAShippedPackageOnlyTheChoiceIsWritten) {
    auto manager = makeManager(false);
    restore(*manager);
    auto status = select(*manager, PasswordAgent::applePasswords);
    EXPECT_EQ(status.error().message, "This extension is no longer installed.");
    EXPECT_EQ(manager->passwordAgentSelectionError(), "This extension is no longer installed.");
    EXPECT_EQ(storedChoice(), "(none)");

    ASSERT_TRUE(select(*manager, PasswordAgent::other).ok());
    EXPECT_EQ(storedChoice(), "\"other\"");
    EXPECT_FALSE(manager->passwordAgentSelectionError());
    EXPECT_EQ(manager->selectedPasswordAgent(), PasswordAgent::other);
    EXPECT_TRUE(manager->records().empty());
}

TEST_F(PasswordAgentTest, AFailureMidwayPutsFlagLoadedStateAndFilesBack) {
    struct Case {
        std::string name;
        PasswordAgent from, to;
        // Arms a failure in one stage of the change: the choice file, the record list, the unload
        // or the load. Between them the cases stop the change at different points and in both
        // directions.
        std::function<void()> fault;
    };
    const std::vector<Case> cases = {
        {"choice file not written, to other", PasswordAgent::applePasswords, PasswordAgent::other,
         [&] { files.failNext(Op::rename, "password-agent"); }},
        {"choice file not written, to passwords", PasswordAgent::other, PasswordAgent::applePasswords,
         [&] { files.failNext(Op::rename, "password-agent"); }},
        {"records not saved", PasswordAgent::applePasswords, PasswordAgent::other, [&] { files.failNext(Op::rename, "installed.json"); }},
        {"unload refused", PasswordAgent::applePasswords, PasswordAgent::other, [&] { engine.failNextUnload = true; }},
        {"load refused", PasswordAgent::other, PasswordAgent::applePasswords, [&] { engine.failNextLoad = true; }},
    };
    // One manager serves all the cases. A state that was only partly put back would therefore also
    // upset the selection that starts the next case.
    auto manager = makeManager();
    restore(*manager);
    ASSERT_EQ(manager->records().size(), 1u);
    const auto id = manager->records()[0].id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the manager to the starting side. The previous case may have left it there
        // already, and selecting the current choice again must succeed too.
        ASSERT_TRUE(select(*manager, c.from).ok());
        const bool wasLoaded = engine.hasContext(id);
        // The files are kept as text and compared as text later, so the list on disk must match
        // character for character, not just decode to the same records.
        const auto choice = storedChoice();
        const auto records = readText(store + "/installed.json");
        // Armed after the starting selection, since that selection writes files and loads or
        // unloads as well and could use up the fault.
        c.fault();
        EXPECT_FALSE(select(*manager, c.to).ok());
        // Putting things back may involve file work that is still queued, so the files are not
        // compared before it has finished.
        manager->waitForFileWork();
        EXPECT_EQ(manager->selectedPasswordAgent(), c.from);
        EXPECT_TRUE(manager->passwordAgentSelectionError());
        EXPECT_EQ(engine.hasContext(id), wasLoaded);
        // The record is expected to be enabled exactly when the starting choice was the shipped
        // manager, so one line covers both directions.
        EXPECT_EQ(manager->records()[0].isEnabled, c.from == PasswordAgent::applePasswords);
        EXPECT_EQ(storedChoice(), choice);
        EXPECT_EQ(readText(store + "/installed.json"), records);
        EXPECT_FALSE(manager->isChangingPasswordAgent());
    }
}

// The store folder made read-only under the manager (a read-only bind mount: the tests run as root).
class ReadOnlyFolder {
public:
    // Mounts the folder over itself, so its path stays the same while writes fail. Changing
    // permission bits would not stop root from writing.
    explicit ReadOnlyFolder(const std::string& folder) : folder_(folder) {
        const auto mounted = runCommand("mount --bind -o ro " + shellQuote(folder_) + " " + shellQuote(folder_) + " 2>&1");
        mounted_ = mounted.exitCode == 0;
        // A constructor cannot use ASSERT, which returns from the function. The test checks
        // mounted() itself and stops there.
        EXPECT_TRUE(mounted_) << mounted.output;
    }
    ~ReadOnlyFolder() {
        // Unmounts only what this object mounted. It must happen before the temporary folder is
        // deleted, which the scope in the test ensures.
        if (mounted_) runCommand("umount " + shellQuote(folder_));
    }
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST_F(PasswordAgentTest, AReadOnlyStoreFolderLeavesEverythingAsItWas) {
    auto manager = makeManager();
    restore(*manager);
    ASSERT_EQ(manager->records().size(), 1u);
    const auto id = manager->records()[0].id;
    ASSERT_TRUE(select(*manager, PasswordAgent::applePasswords).ok());
    const auto records = readText(store + "/installed.json");
    {
        ReadOnlyFolder readOnly(store);
        ASSERT_TRUE(readOnly.mounted());
        const auto status = select(*manager, PasswordAgent::other);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(manager->passwordAgentSelectionError(), status.error().message);
        // Waits while the folder is still read-only, so that queued writes meet the same condition
        // and cannot succeed after the unmount.
        manager->waitForFileWork();
    }
    EXPECT_EQ(manager->selectedPasswordAgent(), PasswordAgent::applePasswords);
    EXPECT_TRUE(manager->records()[0].isEnabled);
    EXPECT_TRUE(engine.hasContext(id)) << "loaded again";
    EXPECT_EQ(readText(store + "/installed.json"), records);
    EXPECT_EQ(storedChoice(), "\"applePasswords\"");
}

TEST_F(PasswordAgentTest, OneChangeAtATime) {
    auto manager = makeManager();
    restore(*manager);
    std::optional<Status> first;
    // Called directly instead of through select(), which would wait for the end. The change has to
    // be still running when the next requests arrive.
    manager->selectPasswordAgent(PasswordAgent::other, [&](Status s) { first.emplace(s); });
    EXPECT_TRUE(manager->isChangingPasswordAgent());
    // A second selection and an installation are both refused with the same busy text. Neither is
    // queued, so the first choice is the one that stands at the end.
    EXPECT_EQ(select(*manager, PasswordAgent::applePasswords).error().message, BrowserExtensions::kBusyText);
    EXPECT_EQ(wait([&](auto done) { manager->installPackage(package, nullptr, done); }).error().message, BrowserExtensions::kBusyText);
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(first->ok());
    EXPECT_FALSE(manager->passwordAgentSelectionError()) << "a refused second change leaves the error alone";
    EXPECT_EQ(manager->selectedPasswordAgent(), PasswordAgent::other);
}

TEST_F(PasswordAgentTest, AMissingOrDamagedPackageIsRepairedFromTheShippedOne) {
    // Kept outside the scope because the repair must reuse this identifier: the later managers are
    // expected to load the same record, not a new one.
    std::string id;
    {
        auto manager = makeManager();
        restore(*manager);
        id = manager->records()[0].id;
    }
    const auto archive = store + "/" + id + "/extension.zip";
    struct Case {
        std::string name;
        std::string damage;
    };
    // The damage leaves the package missing, cut to 100 bytes, or with a folder where the archive
    // should be, so the repair has to cope with both absent and unusable content.
    const std::vector<Case> cases = {
        {"folder deleted", "rm -rf " + shellQuote(store + "/" + id)},
        {"archive truncated", "truncate -s 100 " + shellQuote(archive)},
        {"archive unreadable", "rm -f " + shellQuote(archive) + " && mkdir " + shellQuote(archive)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.contexts.clear();
        runCommand(c.damage);
        // The record's texts come back from the package.
        auto records = storedRecords();
        // Wrong texts are planted in the record, so the correct ones found afterwards can only
        // have come from the package. They must be on disk before the manager below starts and
        // reads them.
        records[0].name = "Stale";
        records[0].permissions = {};
        writeText(store + "/installed.json", encodeExtensionRecords(records));

        auto manager = makeManager();
        restore(*manager);
        // The message after the check is evaluated only when the check fails, so the empty
        // optional is not read on success.
        EXPECT_FALSE(manager->bundledPasswordsError()) << *manager->bundledPasswordsError();
        EXPECT_TRUE(engine.hasContext(id)) << "loaded after the repair";
        EXPECT_TRUE(manager->failures().empty());
        const auto record = storedRecords().at(0);
        EXPECT_EQ(record.name, "Passwords");
        EXPECT_EQ(record.version, "3.1");
        EXPECT_EQ(record.permissions, (std::vector<std::string>{"nativeMessaging", "storage"}));
        EXPECT_EQ(record.websiteAccess, std::vector<std::string>{"<all_urls>"});
        EXPECT_TRUE(record.hasAction);
        EXPECT_EQ(packageEntries(id).find(".bundled-repair-"), std::string::npos) << "no staging file remains";
        // The repaired file must be the plain archive from inside the package, byte for byte.
        EXPECT_EQ(readText(archive), crx.archive);
    }

    // A package folder that is a plain file cannot be repaired; the choice stays.
    runCommand("rm -rf " + shellQuote(store + "/" + id) + " && touch " + shellQuote(store + "/" + id));
    engine.contexts.clear();
    auto manager = makeManager();
    restore(*manager);
    EXPECT_TRUE(manager->bundledPasswordsError());
    EXPECT_NE(manager->bundledPasswordsError()->find("is invalid"), std::string::npos);
    EXPECT_FALSE(select(*manager, PasswordAgent::applePasswords).ok());
    EXPECT_TRUE(manager->passwordAgentSelectionError());
}

TEST_F(PasswordAgentTest, ARefusedShippedPackageInstallsNothing) {
    struct Case {
        std::string name;
        std::function<void()> make;
        // An empty text means that some error is required but its wording is left open.
        std::string error;
    };
    // The size case is 128 × 1024 × 1024 + 1 bytes. Growing a file with truncate sets its length
    // without writing that much data. The case for another key leaves the package intact and
    // changes only the expected identifier further down.
    const std::vector<Case> cases = {
        {"symbolic link", [&] { runCommand("mv " + shellQuote(package) + " " + shellQuote(package + ".real") + " && ln -s " +
                                           shellQuote(package + ".real") + " " + shellQuote(package)); },
         invalidBundledPackageText()},
        {"folder", [&] { runCommand("rm -f " + shellQuote(package) + " && mkdir " + shellQuote(package)); }, invalidBundledPackageText()},
        {"one byte over the limit", [&] { runCommand("truncate -s 134217729 " + shellQuote(package)); }, invalidBundledPackageText()},
        {"signed by another key", [&] { writeText(package, crx.package); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the package is written again, because earlier cases leave a link or a folder
        // at its path. Writing through the link would change its target instead of replacing it.
        runCommand("rm -rf " + shellQuote(package) + " " + shellQuote(package + ".real") + " " + shellQuote(store));
        writeText(package, crx.package);
        c.make();
        // Built by hand, without an approval handler or notifications, because the expected
        // identifier varies between the cases.
        BrowserExtensions::Options options;
        options.directory = store;
        options.engine = &engine;
        options.files = &files;
        options.bundledPasswordsPath = package;
        // An identifier made of 32 "c" letters does not belong to the fixture's key, so the intact
        // package must be refused.
        options.bundledPasswordsIdentifier = c.error.empty() ? std::string(32, 'c') : crx.identifier;
        BrowserExtensions manager(options);
        restore(manager);
        ASSERT_TRUE(manager.bundledPasswordsError());
        if (!c.error.empty()) {
            EXPECT_EQ(*manager.bundledPasswordsError(), c.error);
        }
        EXPECT_TRUE(manager.records().empty());
        EXPECT_FALSE(manager.isInstalling());
        // Passes both when the store folder was not created and when it exists but is empty,
        // including of hidden names.
        EXPECT_EQ(runCommand("ls -A " + shellQuote(store) + " 2>/dev/null").output, "") << "no staging folder remains";
    }
}

TEST(BundledPasswordsPackage, SizeLimitIsInclusive) {
    test::TempDir temp;
    const auto path = temp.file("big.crx");
    // Exactly 128 × 1024 × 1024 bytes, one fewer than the oversized case above, so the two tests
    // pin both sides of the limit. The content is zeros and cannot be a package, so an error is
    // still expected, but not the one for size.
    runCommand("truncate -s 134217728 " + shellQuote(path));
    auto read = readBundledPasswordsPackage(path, std::string(32, 'a'));
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message, invalidBundledPackageText()) << "refused by the verifier, not by its size";
}

}  // namespace
}  // namespace quenmar
