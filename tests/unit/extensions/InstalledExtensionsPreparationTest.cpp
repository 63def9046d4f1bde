// Real extensions as Debian ships them (tools/install-deps.sh installs the packages), prepared from a
// ZIP made by Info-ZIP and from a copy of their folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "extensions/BrowserExtensionCompatibility.h"
#include "extensions/ExtensionZIPOverlay.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace quenmar::BrowserExtensionCompatibility {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::runCommand;
using test::shellQuote;

// Pairs an installed folder with the paths, relative to it, whose bytes must change. An empty set,
// as in the first entry, means that each file except manifest.json has to come out byte for byte
// the same.
struct InstalledExtension {
    const char* folder;
    // Files a known patch rewrites; every other file is copied as installed.
    std::set<std::string> patched;
};
const InstalledExtension kInstalledExtensions[] = {
    {"/usr/share/chromium/extensions/ublock-origin", {}},
    {"/usr/share/webext/keepassxc-browser", {"background/keepass.js", "content/keepassxc-browser.js"}},
};

// Reads a tree into memory, keyed by path relative to folder, so two trees compare by name
// wherever they lie. Linked directories are entered and linked files read through, so a link
// counts as the content it points to; directories themselves leave no entry.
std::map<std::string, std::string> filesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = test::readText(entry.path().string());
    return files;
}

void expectPrepared(const json& written, const std::map<std::string, std::string>& derived, const std::map<std::string, std::string>& original,
                    const std::set<std::string>& patched, const std::string& what) {
    // json keeps object keys sorted and dump() without an indent adds no whitespace, so the
    // equality holds only if the manifest was written in exactly that compact form.
    EXPECT_EQ(written.dump(), derived.at("manifest.json")) << what << ": sorted keys";
    const auto& permissions = written["permissions"];
    // Exactly one entry, whether or not the installed manifest already asked for it: a duplicate
    // fails as much as none.
    EXPECT_EQ(std::count(permissions.begin(), permissions.end(), "nativeMessaging"), 1) << what;
    // Walks the installed files, so a dropped file fails while files that the preparation adds are
    // not compared.
    for (const auto& [name, bytes] : original) {
        if (name == "manifest.json") continue;
        ASSERT_EQ(derived.count(name), 1u) << what << ": " << name;
        const bool same = derived.at(name) == bytes;
        // Works both ways: a listed file that comes out unchanged fails, just like an unlisted one
        // that differs.
        EXPECT_EQ(same, !patched.count(name)) << what << ": " << name << (same ? " not patched" : " changed");
    }
}

TEST(InstalledExtensionsPreparationTest, DebianPackagesPrepareFromZipAndFolder) {
    for (const auto& [installed, patched] : kInstalledExtensions) {
        ASSERT_TRUE(fs::is_directory(installed)) << installed << " is missing: run tools/install-deps.sh";
        const auto original = filesUnder(installed);
        const auto manifest = json::parse(original.at("manifest.json"));

        test::TempDir temp;
        const auto zipFolder = temp.file("ZIP");
        fs::create_directories(zipFolder);
        const auto package = zipFolder + "/extension.zip";
        // Zipping from inside the folder puts manifest.json at the root of the archive instead of
        // below usr/share.
        const auto zipped = runCommand("cd " + shellQuote(installed) + " && zip -q -r -X " + shellQuote(package) + " .");
        ASSERT_EQ(zipped.exitCode, 0) << zipped.output;

        const auto archive = preparePackage(package, manifest);
        ASSERT_TRUE(archive.ok()) << installed << ": " << archive.error().message;
        const auto check = runCommand("unzip -t -qq " + shellQuote(*archive));
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const auto unpacked = temp.file("unpacked");
        ASSERT_EQ(runCommand("unzip -qq " + shellQuote(*archive) + " -d " + shellQuote(unpacked)).exitCode, 0);
        const auto derived = filesUnder(unpacked);
        expectPrepared(json::parse(derived.at("manifest.json")), derived, original, patched, std::string(installed) + " (zip)");

        // Inode and modification time are compared together: replacing the file by a rename
        // changes the inode, writing it in place changes the time.
        struct stat before {};
        ASSERT_EQ(::stat(archive->c_str(), &before), 0);
        const auto again = preparePackage(package, manifest);
        ASSERT_TRUE(again.ok());
        struct stat after {};
        ASSERT_EQ(::stat(archive->c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "a cache hit rewrites nothing";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        const auto folderExtension = temp.file("FOLDER");
        // fs::copy creates just the last directory of its target, so the parent has to exist
        // first.
        fs::create_directories(folderExtension);
        fs::copy(installed, folderExtension + "/resources", fs::copy_options::recursive);
        const auto folder = preparePackage(folderExtension + "/resources", manifest);
        ASSERT_TRUE(folder.ok()) << installed << ": " << folder.error().message;
        const auto copied = filesUnder(*folder);
        expectPrepared(json::parse(copied.at("manifest.json")), copied, original, patched, std::string(installed) + " (folder)");
        // Both kinds of input must yield the same number of content scripts; a manifest without
        // that key counts as zero.
        EXPECT_EQ(json::parse(copied.at("manifest.json"))["content_scripts"].size(),
                  json::parse(derived.at("manifest.json"))["content_scripts"].size());
    }
}

}  // namespace
}  // namespace quenmar::BrowserExtensionCompatibility
