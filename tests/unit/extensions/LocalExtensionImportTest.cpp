// Designated initialisers leave the remaining fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "extensions/LocalExtensionImport.h"

#include <gtest/gtest.h>

#include "extensions/ExtensionFailure.h"
#include "extensions/ExtensionZIPOverlay.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using test::runCommand;
using test::shellQuote;

// These texts are compared as whole strings, so rewording a refusal in the importer fails the
// tests here until the expected text changes too.
const char* const kLinks = "Extension folders cannot contain symbolic links.";
const char* const kWrongItem = "Choose a ZIP, CRX, or unpacked extension folder (archives up to 128 MB).";
const char* const kNotZip = "This file is not a valid extension ZIP archive.";
const char* const kLimit = "This extension exceeds the 256 MB or 20,000-file import limit.";

// Each test gets its own temporary folder with an existing, empty "destination" inside it. Sources
// and outputs live side by side there, and import() folds success and refusal into one string, so
// a table can hold either a stored name or a message as its expected value.
class LocalImport : public ::testing::Test {
protected:
    void SetUp() override { run("mkdir -p " + q(dir_.file("destination"))); }
    static std::string q(const std::string& path) { return shellQuote(path); }
    // A failed ASSERT in a helper returns from the helper alone. The test is marked as failed but
    // goes on with its next statement, so a broken setup command shows up first in the log, with
    // further failures after it.
    void run(const std::string& command) {
        const auto result = runCommand(command);
        ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    }
    std::string destination() const { return dir_.file("destination"); }
    // The message of a refusal, or the stored name.
    std::string import(const std::string& item, const LocalImportLimits& limits = LocalImportLimits()) {
        // Success yields "resources" for a folder or "extension.zip" for an archive. A failure
        // yields the message, so a mismatch prints the actual reason instead of a bare false.
        auto result = importLocalExtension(item, destination(), limits);
        if (result) return *result;
        return result.error().message;
    }
    // A folder extension with nested and hidden files.
    std::string makeFolder(const std::string& name) {
        // FolderLimitsCountEveryEntry depends on the exact entries and sizes made here, so a file
        // added to this fixture changes the numbers there. The empty folder and the empty script
        // are the things a careless copy would drop.
        const std::string root = dir_.file(name);
        run("mkdir -p " + q(root + "/scripts/deep") + " " + q(root + "/empty"));
        test::writeText(root + "/manifest.json", R"({"name": "Folder"})");
        test::writeText(root + "/.hidden", "hidden");
        test::writeText(root + "/scripts/deep/a.js", std::string(5000, 'a'));
        test::writeText(root + "/scripts/empty.js", "");
        return root;
    }
    // The -A option lists dot names too, so a hidden leftover also counts as not empty.
    bool destinationIsEmpty() { return runCommand("ls -A " + q(destination())).output.empty(); }
    test::TempDir dir_;
};

TEST_F(LocalImport, FolderIsCopiedWhole) {
    const std::string source = makeFolder("ext");
    EXPECT_EQ(import(source), "resources");
    // A recursive diff also reports names found on one side only, including hidden files and empty
    // folders, so exit code 0 means that nothing was lost or added.
    const auto diff = runCommand("diff -r " + q(source) + " " + q(destination() + "/resources"));
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
}

TEST_F(LocalImport, FolderRefusalsWriteNothing) {
    struct Case {
        const char* label;
        // Applied to a freshly made, otherwise importable folder, so the damage is the one
        // possible reason for the refusal.
        std::function<void(const std::string&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"link inside pointing inside", [&](const std::string& root) { run("ln -s manifest.json " + q(root + "/scripts/alias.json")); }, kLinks},
        {"link escaping the folder", [&](const std::string& root) { run("ln -s /etc " + q(root + "/scripts/deep/etc")); }, kLinks},
        {"dangling link", [&](const std::string& root) { run("ln -s ../../nowhere " + q(root + "/x")); }, kLinks},
        {"named pipe", [&](const std::string& root) { run("mkfifo " + q(root + "/scripts/pipe")); },
         "Extension folders can contain only regular files and folders."},
        {"manifest only in a subfolder", [&](const std::string& root) { run("mv " + q(root + "/manifest.json") + " " + q(root + "/scripts/")); },
         "Choose the folder that contains manifest.json."},
        {"manifest is a folder", [&](const std::string& root) { run("rm " + q(root + "/manifest.json") + " && mkdir " + q(root + "/manifest.json")); },
         "Choose the folder that contains manifest.json."},
    };
    int index = 0;
    for (const auto& item : cases) {
        // The running number gives each case its own folder (case0, case1 and so on), so one
        // case's damage cannot cause the next case's refusal.
        const std::string root = makeFolder("case" + std::to_string(index++));
        item.damage(root);
        EXPECT_EQ(import(root), item.message) << item.label;
        // The destination is shared by the cases and not cleared between them, so a partial copy
        // left by any refusal fails here.
        EXPECT_TRUE(destinationIsEmpty()) << item.label;
    }
    // The target is a good extension folder. The chosen item itself being a link is enough for a
    // refusal, and it has a different text from links found inside a folder.
    run("ln -s " + q(makeFolder("target")) + " " + q(dir_.file("link")));
    EXPECT_EQ(import(dir_.file("link")), "Choose an extension folder or archive, not a symbolic link.");
    // Only the failure is required for a missing path, not a particular message.
    EXPECT_FALSE(importLocalExtension(dir_.file("missing"), destination()));
}

TEST_F(LocalImport, FolderHoldingItsOwnDestinationIsRefused) {
    // Copying into a folder inside the walk once copied the output into itself until descriptors ran out.
    const char* const refusal = "This folder contains the browser's own data folder. Choose the extension's folder itself.";
    struct Case {
        const char* label;
        const char* destinationInside;  // relative to the chosen folder; "" is the chosen folder itself
    };
    const Case cases[] = {
        {"destination is the chosen folder", ""},
        {"destination directly inside", "data"},
        {"destination deep inside", "scripts/deep/profile/extensions/x"},
    };
    int index = 0;
    for (const auto& item : cases) {
        const std::string root = makeFolder("own" + std::to_string(index++));
        // The empty string maps to the root itself, without a trailing slash. "data" in own1
        // becomes own1/data.
        const std::string target = std::string(item.destinationInside).empty() ? root : root + "/" + item.destinationInside;
        run("mkdir -p " + q(target));
        // Called directly because import() passes the fixture's fixed destination, while each case
        // here needs its own.
        auto result = importLocalExtension(root, target);
        ASSERT_FALSE(result) << item.label;
        EXPECT_EQ(result.error().message, refusal) << item.label;
        // A "resources" folder inside "resources" would show that the copy had walked into its own
        // output. The command's exit code is nonzero when the path does not exist.
        EXPECT_NE(runCommand("test -e " + q(target + "/resources/resources")).exitCode, 0) << item.label;
    }
    // A destination beside the chosen folder is not affected.
    EXPECT_EQ(import(makeFolder("beside")), "resources");
}

TEST_F(LocalImport, FolderLimitsCountEveryEntry) {
    // manifest.json, .hidden, scripts/, scripts/deep/, scripts/deep/a.js, scripts/empty.js, empty/: 7 entries, 5021 bytes.
    const std::string source = makeFolder("ext");
    // 5000 bytes of a.js, 6 of .hidden and 18 of the manifest make 5024. The empty script adds an
    // entry but no bytes, and folders count as entries only.
    const std::uint64_t bytes = 5000 + 6 + std::string(R"({"name": "Folder"})").size();
    // Both limits equal the real totals and the import passes, so both are inclusive. The next two
    // imports lower one limit by one each, which shows that either is enough for a refusal.
    EXPECT_EQ(import(source, {.folderBytes = bytes, .folderEntries = 7}), "resources");
    // The successful copy has to go first, or the final check for an empty destination would see
    // it instead of what the refused imports left.
    run("rm -rf " + q(destination() + "/resources"));
    EXPECT_EQ(import(source, {.folderBytes = bytes, .folderEntries = 6}), kLimit);
    EXPECT_EQ(import(source, {.folderBytes = bytes - 1, .folderEntries = 7}), kLimit);
    EXPECT_TRUE(destinationIsEmpty());
}

TEST_F(LocalImport, TwentyThousandEntriesPassAndOneMoreDoesNot) {
    const std::string root = dir_.file("many");
    // One Python process makes the files "0" to "19997". They are empty, so the entry count is
    // reached without coming near the byte limit.
    run("mkdir -p " + q(root + "/files") + " && cd " + q(root + "/files") + " && " + std::string(test::kPythonCommand) + " -c \"[open(str(i), 'w').close() for i in range(19998)]\"");
    test::writeText(root + "/manifest.json", "{}");
    EXPECT_EQ(import(root), "resources");  // 19,998 files, their folder and the manifest
    // The extra file is entry 20,001. Removing the earlier output leaves the entry count as the
    // only difference from the import that passed.
    run("rm -rf " + q(destination() + "/resources") + " && touch " + q(root + "/one-more"));
    EXPECT_EQ(import(root), kLimit);
}

TEST_F(LocalImport, ArchivesAreCheckedAndStored) {
    test::TempDir fixtures;
    const std::string zipPath = test::makeSmallExtensionZip(fixtures.path());
    const std::string zip = test::readText(zipPath);
    // Writes the file at once and returns its path, so the files named in the table exist before
    // the loop starts.
    const auto file = [&](const std::string& name, const std::string& bytes) {
        test::writeText(dir_.file(name), bytes);
        return dir_.file(name);
    };
    // A version 2 package header: four magic bytes, then version 2, key length 3 and signature
    // length 2 as little-endian 32-bit numbers, then "key" and "sg". The explicit length 16 is
    // needed because the literal contains zero bytes, at which a plain string would end. The ZIP
    // therefore starts at byte 21.
    const auto crxVersion2 = std::string("Cr24\x02\0\0\0\x03\0\0\0\x02\0\0\0", 16) + "keysg" + zip;
    // The same ZIP bytes are accepted or refused by file extension, whatever its letter case. The
    // content must then fit the extension: an archive with no entries, one with bytes before its
    // start, and a plain ZIP named .crx are refused with more specific texts.
    const std::pair<std::string, std::string> cases[] = {
        {file("ext.zip", zip), "extension.zip"},
        {file("ext.ZIP", zip), "extension.zip"},
        {file("ext.crx", crxVersion2), "extension.zip"},
        {file("ext.rar", zip), kWrongItem},
        {file("noextension", zip), kWrongItem},
        {file("empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0')), kNotZip},
        {file("sfx.zip", "MZ" + zip), kNotZip},
        {file("bad.crx", zip), "This file is not a Chrome extension package."},
    };
    for (const auto& [path, expected] : cases) {
        // Clears the previous case's output, so both checks below speak about this case. The -f
        // option makes the command succeed when nothing was stored.
        run("rm -f " + q(destination() + "/extension.zip"));
        EXPECT_EQ(import(path), expected) << path;
        // Comparing with the plain ZIP proves that the CRX header is cut off before the archive is
        // stored.
        if (expected == "extension.zip") EXPECT_EQ(test::readText(destination() + "/extension.zip"), zip) << path;
        else EXPECT_TRUE(destinationIsEmpty()) << path;
    }
    // The size limit is inclusive: an archive of exactly the limit passes, and a limit one byte
    // smaller refuses it with the general text that names the maximum size.
    EXPECT_EQ(import(file("limit.zip", zip), {.archiveBytes = zip.size()}), "extension.zip");
    run("rm -f " + q(destination() + "/extension.zip"));
    EXPECT_EQ(import(file("limit.zip", zip), {.archiveBytes = zip.size() - 1}), kWrongItem);
    // Opening a pipe for reading normally blocks until a writer appears. The fitting name alone
    // must not get it that far.
    run("mkfifo " + q(dir_.file("pipe.zip")));
    EXPECT_EQ(import(dir_.file("pipe.zip")), kWrongItem);
    run("ln -s " + q(zipPath) + " " + q(dir_.file("link.zip")));
    EXPECT_EQ(import(dir_.file("link.zip")), "Choose an extension folder or archive, not a symbolic link.");
}

TEST_F(LocalImport, HostileArchiveEntryNamesNeverLeaveThePackageFolder) {
    // Python writes the names exactly as given, unlike zip, which strips "../".
    const std::vector<std::string> names = {"../../escaped.txt", "/tmp/escaped.txt", "..\\escaped.txt", "C:\\escaped.txt", "scripts/../../escaped.txt"};
    const std::string script = R"(
import zipfile, sys
for index, name in enumerate(sys.argv[2:]):
    with zipfile.ZipFile('%s/hostile%d.zip' % (sys.argv[1], index), 'w') as z:
        z.writestr('manifest.json', '{}')
        z.writestr(name, 'owned')
)";
    test::writeText(dir_.file("hostile.py"), script);
    // The first argument is the output folder and the rest are entry names. The script numbers its
    // archives in argument order, which is why the loop below can pair hostile0.zip with names[0].
    std::string command = std::string(test::kPythonCommand) + " " + q(dir_.file("hostile.py")) + " " + q(dir_.path());
    for (const auto& name : names) command += " " + q(name);
    run(command);
    for (std::size_t index = 0; index < names.size(); ++index) {
        run("rm -rf " + q(destination()) + " && mkdir " + q(destination()));
        // The import itself succeeds, because the archive is stored whole and not unpacked. The
        // bad name is refused later, when the stored archive's directory is parsed.
        EXPECT_EQ(import(dir_.file("hostile" + std::to_string(index) + ".zip")), "extension.zip");
        EXPECT_EQ(runCommand("ls -A " + q(destination())).output, "extension.zip\n");
        auto parsed = ExtensionZIPOverlay::directory(test::readText(destination() + "/extension.zip"));
        ASSERT_FALSE(parsed) << names[index];
        EXPECT_EQ(parsed.error().message, "The extension ZIP archive is invalid: invalid resource path") << names[index];
    }
    EXPECT_EQ(runCommand("find " + q(dir_.path()) + " -name escaped.txt").output, "");
    // The absolute name points outside the temporary folder, so the search above could not find
    // it.
    EXPECT_NE(runCommand("test -e /tmp/escaped.txt").exitCode, 0);
}

}  // namespace
}  // namespace quenmar
