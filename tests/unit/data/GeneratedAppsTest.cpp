/*
 * Follows a generated app from its icon file to its upkeep. Installing copies the browser bundle
 * into a staging folder beside the destination, sets the icon, swaps the copy into place and then
 * writes a desktop entry. AppStorage keeps a manifest and an icon for each app under the data
 * directory, and the maintenance pass compares these with the installed bundles to rebuild old
 * ones. The tests tell bundles apart by a marker file inside them, and inject failing file
 * operations to see what survives.
 */
#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "data/AppStorage.h"
#include "data/GeneratedAppBundle.h"
#include "data/IcnsFile.h"
#include "support/AppBundleFixtures.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using GeneratedAppBundle::Failure;
using test::FaultyFileOperations;
using test::makeBundle;
using test::makeIcns;
using test::readText;
using test::TempDir;
using test::writeText;

// Looks at the direct entries only and returns bare names in no particular order. The tests use it
// to find staging folders, so an empty result means that an install has cleaned up.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(prefix)) found.push_back(name);
    }
    return found;
}

TEST(Icns, WritesAndReadsTenPngImages) {
    const auto& slots = icns::appIconSlots();
    std::vector<int> pixels;
    std::vector<icns::Image> images;
    // Sizes and images are collected in slot order, which the checks by position below rely on.
    for (const auto& slot : slots) {
        pixels.push_back(slot.pixels());
        images.push_back({slot.type, test::makePng(slot.pixels(), slot.pixels())});
    }
    // Ten slots but only seven different sizes: 32, 256 and 512 each belong to two slot types.
    EXPECT_EQ(pixels, (std::vector<int>{16, 32, 32, 64, 128, 256, 256, 512, 512, 1024}));
    auto bytes = icns::write(images);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->substr(0, 4), "icns");
    auto read = icns::read(*bytes);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->size(), 10u);
    // Reading keeps the order of writing, so the last image is that of the last slot.
    EXPECT_EQ((*read)[9].type, "ic10");
    // The size is read from the PNG itself, which shows that the 1024 pixel image was chosen.
    EXPECT_EQ(icns::pngSize(*icns::largestPng(*bytes))->first, 1024u);

    // Three kinds of damage: a signature with no length after it, a file cut short by three bytes,
    // and a wrong signature on otherwise intact data.
    for (const std::string& bad : {std::string("icns"), bytes->substr(0, bytes->size() - 3), std::string("nope") + bytes->substr(4)}) {
        EXPECT_FALSE(icns::read(bad).ok());
        EXPECT_FALSE(GeneratedAppBundle::isIconImage(bad));
    }
    // Offset 20 is the first byte of the height: 8 bytes of signature, 4 of length, 4 of chunk
    // type and 4 of width come before it.
    auto corruptPng = test::makePng(16, 16);
    corruptPng[20] ^= 1;  // the header no longer matches its CRC
    // The container is well formed here, so the refusal has to come from looking into the image.
    EXPECT_FALSE(GeneratedAppBundle::isIconImage(*icns::write({{"icp4", corruptPng}})));
}

TEST(GeneratedAppBundle, ValidBundles) {
    TempDir dir;
    // The extension counts in any case.
    makeBundle(dir.file("Good.APP"), "1");
    // The executable's name contains a slash and so points out of its folder, although it ends in
    // the right file name.
    makeBundle(dir.file("Slash.app"), "1", "org.quenmar.Quenmar", "../quenmar");
    // Complete at first; the next line takes away the executable bit.
    makeBundle(dir.file("NoExec.app"), "1");
    ::chmod(dir.file("NoExec.app/Contents/MacOS/quenmar").c_str(), 0644);
    // Has the content of a bundle but lacks the ".app" extension.
    makeBundle(dir.file("Folder"), "1");
    EXPECT_TRUE(GeneratedAppBundle::isValidAppBundle(dir.file("Good.APP")));
    for (const auto* name : {"Slash.app", "NoExec.app", "Folder", "Missing.app"}) {
        EXPECT_FALSE(GeneratedAppBundle::isValidAppBundle(dir.file(name))) << name;
    }
}

// Gives each test a source bundle and an environment in its own folder. The directory is declared
// first because the other members take their paths from it. The folder for desktop entries is only
// named here and not created.
struct InstallFixture {
    TempDir dir;
    std::string source = dir.file("Quenmar.app");
    // The file operations are held by pointer, so a test can swap in failing ones, which must then
    // outlive the install calls.
    GeneratedAppBundle::Environment environment{&FileOperations::system(), dir.file("applications")};
    InstallFixture() { makeBundle(source, "100"); }
};

TEST(GeneratedAppBundle, RefusesDestinationsThatOverlapTheSource) {
    InstallFixture f;
    fs::create_directories(f.dir.file("outer.app"));
    // A source that lies inside the destination: replacing outer.app would delete the bundle being
    // copied.
    makeBundle(f.dir.file("outer.app/Inner.app"), "1");
    // Leads back to the source under another name, so comparing path texts would not notice it.
    fs::create_symlink(f.source, f.dir.file("Link.app"));
    fs::create_symlink(f.dir.file("elsewhere.app"), f.dir.file("Dangling.app"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {f.source, f.source},
        {f.source, f.source + "/"},
        {f.source, f.dir.file("Link.app")},
        {f.source, f.source + "/Contents/Nested.app"},
        {f.dir.file("outer.app/Inner.app"), f.dir.file("outer.app")},
        {f.source, f.dir.file("NotAnApp")},
        {f.source, f.dir.file("Dangling.app")},
    };
    for (const auto& [source, destination] : cases) {
        // The pairs cover the source itself, the source with a trailing slash, a link to it,
        // nesting in both directions, a missing extension and a link to nowhere.
        auto installed = GeneratedAppBundle::install(source, destination, std::nullopt, f.environment);
        ASSERT_FALSE(installed.ok()) << destination;
        EXPECT_TRUE(GeneratedAppBundle::isFailure(installed.error(), Failure::invalidDestination)) << destination;
    }
    // The destination is fine here, so the error must name the source.
    auto invalid = GeneratedAppBundle::install(f.dir.file("Missing.app"), f.dir.file("Mail.app"), std::nullopt, f.environment);
    EXPECT_TRUE(GeneratedAppBundle::isFailure(invalid.error(), Failure::invalidBundle));
    // None of the refused installs has left a staging folder behind.
    EXPECT_TRUE(entriesStartingWith(f.dir.path(), ".quenmar-install-").empty());
}

TEST(GeneratedAppBundle, InstallReplacesAnOldAppAndRegistersIt) {
    InstallFixture f;
    const auto destination = f.dir.file("Mail.app");
    // The marker "old" tells the existing app from the source, whose marker is "100".
    makeBundle(destination, "1", "org.quenmar.Quenmar", "quenmar", "old");
    ASSERT_TRUE(GeneratedAppBundle::install(f.source, destination, makeIcns(), f.environment).ok());
    // The marker of the source shows that the whole bundle was replaced, not just parts of it.
    EXPECT_EQ(readText(destination + "/Contents/Resources/marker"), "100");
    EXPECT_TRUE(GeneratedAppBundle::hasCustomIcon(destination));
    // The icon is set on the copy; the bundle it was copied from stays as it was.
    EXPECT_FALSE(GeneratedAppBundle::hasCustomIcon(f.source));
    // The copy has to keep the executable bit, or the app could not be started.
    EXPECT_EQ(::access((destination + "/Contents/MacOS/quenmar").c_str(), X_OK), 0);
    EXPECT_TRUE(entriesStartingWith(f.dir.path(), ".quenmar-install-").empty());

    const auto entry = readText(GeneratedAppBundle::desktopEntryPath(destination, f.environment));
    // The title is the folder name without ".app".
    EXPECT_NE(entry.find("Name=Mail\n"), std::string::npos);
    EXPECT_NE(entry.find("Icon=" + GeneratedAppBundle::customIconPngPath(destination)), std::string::npos);

    // An icon that is no image aborts before the installed app is touched.
    auto badIcon = GeneratedAppBundle::install(f.source, destination, std::string("not an icon"), f.environment);
    EXPECT_TRUE(GeneratedAppBundle::isFailure(badIcon.error(), Failure::invalidImage));
    // The icon of the earlier install is still there.
    EXPECT_TRUE(GeneratedAppBundle::hasCustomIcon(destination));
    EXPECT_TRUE(entriesStartingWith(f.dir.path(), ".quenmar-install-").empty());
}

TEST(GeneratedAppBundle, InstallFailsWhenTheDesktopCannotBeToldAboutTheApp) {
    InstallFixture f;
    // A file where the folder of desktop entries goes.
    writeText(f.environment.desktopEntriesFolder, "");
    // Registration comes after the swap, so its failure is reported while the new app stays in
    // place.
    const auto destination = f.dir.file("Mail.app");
    EXPECT_FALSE(GeneratedAppBundle::install(f.source, destination, std::nullopt, f.environment).ok());
    EXPECT_TRUE(GeneratedAppBundle::isValidAppBundle(destination)) << "the app itself is in place";
    EXPECT_TRUE(entriesStartingWith(f.dir.path(), ".quenmar-install-").empty());
}

TEST(GeneratedAppBundle, FailedReplaceKeepsTheOldApp) {
    InstallFixture f;
    FaultyFileOperations files;
    f.environment.files = &files;
    const auto destination = f.dir.file("Mail.app");
    makeBundle(destination, "1", "org.quenmar.Quenmar", "quenmar", "old");

    // The new copy cannot be moved into place: the old app is put back.
    files.failNext(FaultyFileOperations::Operation::rename, " -> " + destination, 1);
    // The injected failure matches any rename into the destination. With a count of 1 it hits the
    // new copy, and the rename that puts the old app back goes through.
    EXPECT_FALSE(GeneratedAppBundle::install(f.source, destination, std::nullopt, f.environment).ok());
    EXPECT_EQ(readText(destination + "/Contents/Resources/marker"), "old");
    EXPECT_TRUE(entriesStartingWith(f.dir.path(), ".quenmar-install-").empty());

    // Neither the move nor the restore works: the old app survives in the staging folder.
    files.failNext(FaultyFileOperations::Operation::rename, " -> " + destination, 2);
    // With a count of 2 both renames fail, and nothing is left at the destination.
    auto failed = GeneratedAppBundle::install(f.source, destination, std::nullopt, f.environment);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(GeneratedAppBundle::isFailure(failed.error(), Failure::replacement));
    // The message carries the cause reported by the file operation.
    EXPECT_NE(failed.error().message.find("could not be replaced (Injected failure"), std::string::npos);
    const auto staging = entriesStartingWith(f.dir.path(), ".quenmar-install-");
    // The staging folder is kept this time, because it holds the only copy of the old app.
    ASSERT_EQ(staging.size(), 1u);
    bool oldAppKept = false;
    for (const auto& entry : fs::directory_iterator(f.dir.file(staging[0]))) {
        const auto marker = entry.path() / "Contents/Resources/marker";
        // The new copy in staging is called Mail.app, so the old app must be looked for under some
        // other name.
        if (entry.path().filename() != "Mail.app" && fs::exists(marker) && readText(marker) == "old") oldAppKept = true;
    }
    EXPECT_TRUE(oldAppKept);
}

TEST(GeneratedAppBundle, DesktopEntryCannotBeInjectedThroughTheName) {
    InstallFixture f;
    // The name holds a quote, a field code, shell substitutions, a backslash and line breaks
    // followed by what looks like a key and a group. All of it has to stay plain text.
    const std::string name = "Evil\" %f $(touch x) `id`\\\nExec=rm -rf ~\n[Other] .app";
    const auto destination = f.dir.file(name);
    ASSERT_TRUE(GeneratedAppBundle::install(f.source, destination, std::nullopt, f.environment).ok());

    // GLib's parser reads the entry back, so the checks see the values as a desktop would and not
    // the escaped text.
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, GeneratedAppBundle::desktopEntryPath(destination, f.environment).c_str(), G_KEY_FILE_NONE, nullptr));
    gsize groups = 0;
    g_strfreev(g_key_file_get_groups(file, &groups));
    // Had the line breaks been written as they are, "[Other]" would have opened a second group.
    EXPECT_EQ(groups, 1u);
    gchar* title = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
    EXPECT_EQ(std::string(title), deletingPathExtension(name));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    // Field codes are expanded first ("%%" is a plain "%"), then the line is split as a shell would.
    std::string expanded = exec;
    // Erases one "%" of a pair and goes on behind the one that remains, so that it is not paired
    // again: "%%%%" becomes "%%".
    for (auto at = expanded.find("%%"); at != std::string::npos; at = expanded.find("%%", at + 1)) expanded.erase(at, 1);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr));
    // A single argument means that neither blanks nor quotes in the name have split the path.
    ASSERT_EQ(argc, 1);
    // The entry holds the resolved path, so the expected one is resolved too, in case the
    // temporary folder is reached through a link.
    EXPECT_EQ(std::string(argv[0]), fs::weakly_canonical(destination).string() + "/Contents/MacOS/quenmar");
    g_strfreev(argv);
    g_free(exec);
    g_free(title);
    g_key_file_free(file);
}

TEST(AppStorage, ManifestIsWrittenAtomicallyAndAFailedWriteIsReported) {
    TempDir dir;
    FaultyFileOperations files;
    // The storage works through this directory object, so failures injected into the file
    // operations reach its writes.
    DataDirectory data(dir.path(), std::string("org.quenmar.Quenmar"), files);
    AppStorage storage(data);
    QMItem item("U", "url", "https://mail.example/");
    item.windowStyle = QMWindowStyle::benzeless;
    ASSERT_TRUE(storage.saveApp(item, "Mail.app").ok());
    const auto manifest = dir.file("org.quenmar.Quenmar/Data/Apps/Mail.app/manifest.json");
    const auto saved = readText(manifest);
    // The text is compared exactly, so the order of the keys matters and fields that were not set
    // must not appear.
    EXPECT_EQ(saved, R"({"uuid":"U","type":"url","content":"https://mail.example/","windowStyle":"benzeless"})");

    files.failNext(FaultyFileOperations::Operation::write, "manifest.json", 1, true);
    item.title = "Changed";
    EXPECT_FALSE(storage.saveApp(item, "Mail.app").ok());
    // The failed write has left the earlier manifest byte for byte as it was.
    EXPECT_EQ(readText(manifest), saved);
    EXPECT_EQ(storage.loadApp("Mail.app")->windowStyle, QMWindowStyle::benzeless);

    // A manifest in UTF-16 with a byte-order mark still reads.
    std::string utf16("\xFF\xFE", 2);
    // A zero byte after each character makes little-endian UTF-16, which works here because the
    // manifest is plain ASCII.
    for (const char c : saved) utf16 += std::string{c, '\0'};
    writeText(manifest, utf16);
    ASSERT_TRUE(storage.loadApp("Mail.app"));
    EXPECT_EQ(storage.loadApp("Mail.app")->content(), "https://mail.example/");

    EXPECT_FALSE(storage.loadApp("None.app"));
    EXPECT_FALSE(storage.appIconData("None.app", std::nullopt));
    // Looking up an app that does not exist still creates its data folder.
    EXPECT_TRUE(fs::is_directory(dir.file("org.quenmar.Quenmar/Data/Apps/None.app")));
}

TEST(AppStorage, IconOfTheRunningAppComesFromItsOwnBundle) {
    TempDir dir;
    DataDirectory data(dir.file("home"), std::string("org.quenmar.Quenmar"));
    AppStorage storage(data);
    // Two different icons, so that each result shows whether it came from storage or from the
    // bundle.
    const auto stored = makeIcns({16});
    const auto custom = makeIcns({32});
    ASSERT_TRUE(storage.saveAppIcon(stored, "Mail.app").ok());
    ASSERT_TRUE(storage.saveAppIcon(stored, "Quenmar.app").ok());
    makeBundle(dir.file("Mail.app"), "1");
    makeBundle(dir.file("Quenmar.app"), "1");
    ASSERT_TRUE(GeneratedAppBundle::setIcon(custom, dir.file("Mail.app"), {&FileOperations::system(), ""}).ok());
    ASSERT_TRUE(GeneratedAppBundle::setIcon(custom, dir.file("Quenmar.app"), {&FileOperations::system(), ""}).ok());
    // The running bundle has the name that was asked for, so its own icon wins over the stored
    // one.
    EXPECT_EQ(storage.appIconData("Mail.app", dir.file("Mail.app")), custom);
    // Another app is running, and its icon must not be returned for Mail.app.
    EXPECT_EQ(storage.appIconData("Mail.app", dir.file("Quenmar.app")), stored);
    // The names match, but this is the browser's name, for which the bundle's icon is not used.
    EXPECT_EQ(storage.appIconData("Quenmar.app", dir.file("Quenmar.app")), stored);
    EXPECT_FALSE(GeneratedAppBundle::setIcon(custom, dir.file("home"), {&FileOperations::system(), ""}).ok());
}

// Versions are compared part by part as numbers: 1.9 is below 1.10 because 9 is less than 10, and
// leading zeros do not count. When all shared parts are equal, the version with fewer parts is the
// lower one.
TEST(AppStorage, VersionsCompareNumerically) {
    EXPECT_LT(compareVersions("99", "100"), 0);
    EXPECT_GT(compareVersions("100", "99"), 0);
    EXPECT_EQ(compareVersions("1.10", "1.10"), 0);
    EXPECT_LT(compareVersions("1.9", "1.10"), 0);
    EXPECT_EQ(compareVersions("007", "7"), 0);
    EXPECT_LT(compareVersions("1", "1.0"), 0);
}

TEST(AppStorage, MaintenanceRebuildsOlderAppsAndRestoresIcons) {
    TempDir dir;
    DataDirectory data(dir.file("share"), std::string("org.quenmar.Quenmar"));
    const auto apps = dir.file("Applications");
    makeBundle(dir.file("build/Quenmar.app"), "100", "org.quenmar.Quenmar", "quenmar", "browser");
    // The running browser has version 100, which is the mark that installed apps are measured
    // against.
    GeneratedAppMaintenance maintenance{&data, dir.file("build/Quenmar.app"), std::string("org.quenmar.Quenmar"), std::string("100"), apps,
                                        {&FileOperations::system(), dir.file("share/applications")}};
    AppStorage storage(data);
    const QMItem manifest("U", "url", "https://a.example/");
    const auto icon = makeIcns({16});
    const auto customIcon = makeIcns({32});
    // Each of these has a manifest and a stored icon, so what happens to them depends on the
    // installed bundle alone.
    for (const auto* name : {"Old.app", "OldCustom.app", "Newer.app", "Same.app", "SameCustom.app", "Foreign.app", "QUENMAR.app"}) {
        ASSERT_TRUE(storage.saveApp(manifest, name).ok());
        ASSERT_TRUE(storage.saveAppIcon(icon, name).ok());
    }
    fs::create_directories(dir.file("share/org.quenmar.Quenmar/Data/Apps/Broken.app"));
    // Valid JSON, but without the fields an item needs.
    writeText(dir.file("share/org.quenmar.Quenmar/Data/Apps/Broken.app/manifest.json"), "{}");
    // A plain file among the app folders, which the pass has to get past.
    writeText(dir.file("share/org.quenmar.Quenmar/Data/Apps/Plain.app"), "not a folder");

    makeBundle(apps + "/Old.app", "99", "org.quenmar.Quenmar", "quenmar", "old");
    makeBundle(apps + "/OldCustom.app", "99", "org.quenmar.Quenmar", "quenmar", "old");
    // Differs from the stored icon, to see which of the two survives a rebuild.
    ASSERT_TRUE(GeneratedAppBundle::setIcon(customIcon, apps + "/OldCustom.app", {&FileOperations::system(), ""}).ok());
    makeBundle(apps + "/Newer.app", "101", "org.quenmar.Quenmar", "quenmar", "newer");
    makeBundle(apps + "/Same.app", "100", "org.quenmar.Quenmar", "quenmar", "same");
    makeBundle(apps + "/SameCustom.app", "100", "org.quenmar.Quenmar", "quenmar", "same");
    ASSERT_TRUE(GeneratedAppBundle::setIcon(customIcon, apps + "/SameCustom.app", {&FileOperations::system(), ""}).ok());
    makeBundle(apps + "/Foreign.app", "1", "org.example.Other", "quenmar", "foreign");
    makeBundle(apps + "/Broken.app", "1", "org.quenmar.Quenmar", "quenmar", "broken");
    makeBundle(apps + "/QUENMAR.app", "1", "org.quenmar.Quenmar", "quenmar", "browser copy");

    // With false the pass leaves even the outdated app alone.
    maintenance.run(false, "Quenmar.app");
    EXPECT_EQ(readText(apps + "/Old.app/Contents/Resources/marker"), "old");
    maintenance.run(true, "Quenmar.app");

    EXPECT_EQ(readText(apps + "/Old.app/Contents/Resources/marker"), "browser");
    // A rebuilt app without an icon of its own gets the stored one.
    EXPECT_EQ(GeneratedAppBundle::customIcon(apps + "/Old.app"), icon);
    EXPECT_EQ(readText(apps + "/OldCustom.app/Contents/Resources/marker"), "browser");
    // An icon found in the old bundle is carried over and wins over the stored one.
    EXPECT_EQ(GeneratedAppBundle::customIcon(apps + "/OldCustom.app"), customIcon);
    // Version 101 is above the browser's 100, and an app is never taken back to an older version.
    EXPECT_EQ(readText(apps + "/Newer.app/Contents/Resources/marker"), "newer");
    EXPECT_EQ(readText(apps + "/Same.app/Contents/Resources/marker"), "same");
    // The bundle is up to date and is not rebuilt, but its missing icon is restored.
    EXPECT_EQ(GeneratedAppBundle::customIcon(apps + "/Same.app"), icon);
    EXPECT_EQ(GeneratedAppBundle::customIcon(apps + "/SameCustom.app"), customIcon);
    // The bundle has another identifier, so neither its content nor its icon may be touched,
    // although its version is old and a manifest exists.
    EXPECT_EQ(readText(apps + "/Foreign.app/Contents/Resources/marker"), "foreign");
    EXPECT_FALSE(GeneratedAppBundle::hasCustomIcon(apps + "/Foreign.app"));
    EXPECT_EQ(readText(apps + "/Broken.app/Contents/Resources/marker"), "broken");
    // Differs from the browser's name only in case, so it counts as the browser and not as a
    // generated app.
    EXPECT_EQ(readText(apps + "/QUENMAR.app/Contents/Resources/marker"), "browser copy");
    EXPECT_TRUE(fs::exists(GeneratedAppBundle::desktopEntryPath(apps + "/Old.app", maintenance.environment)));

    // A generated app (running from a bundle of another name) never runs the pass.
    auto fromApp = maintenance;
    makeBundle(dir.file("build/Mail.app"), "200");
    fromApp.runningBundle = dir.file("build/Mail.app");
    // Puts back a state that the pass above did rebuild, so that the running bundle's name is what
    // makes the difference.
    makeBundle(apps + "/Old.app", "99", "org.quenmar.Quenmar", "quenmar", "old again");
    fromApp.run(true, "Quenmar.app");
    EXPECT_EQ(readText(apps + "/Old.app/Contents/Resources/marker"), "old again");
}

}  // namespace
}  // namespace quenmar
