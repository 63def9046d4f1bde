/*
 * Exercises preparePackage end to end: it turns an installed extension package, a ZIP archive or a
 * folder, into a runtime copy beside it with an edited manifest and added scripts. A Fixture lays
 * out a small extension in a temporary folder, the test hands the package path and a manifest to
 * preparePackage, and the result is read back through the ZIP overlay or straight from disk.
 * Preparing twice against the same Fixture checks the cache, so the order of calls and edits
 * inside those tests matters. Snapshots of the folder tree before and after show that a failed
 * call leaves nothing behind. The last two tests run the composed scripts through Node instead.
 */
#include "extensions/BrowserExtensionCompatibility.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "extensions/CompatibilityScripts.h"
#include "extensions/ExtensionFailure.h"
#include "extensions/ExtensionZIPOverlay.h"
#include "support/Command.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar::BrowserExtensionCompatibility {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::runCommand;
using test::shellQuote;

// Creates missing parent folders first, so callers can name nested files freely. An existing file
// is replaced whole, and the temporary stream closes at the end of the statement, so the bytes can
// be read by the next call or by a shell command.
void put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const std::string& path) { return test::readText(path); }

// Every file under a folder, relative path to bytes.
std::map<std::string, std::string> filesUnder(const std::string& folder) {
    // Keys are paths relative to the folder, so the maps of two folders compare equal when they
    // hold the same regular files with the same bytes, wherever the folders lie. Empty folders
    // leave no trace here; treeOf lists those.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read(entry.path().string());
    return files;
}

// Everything under a folder, files and folders, for checking that nothing else appeared.
std::set<std::string> treeOf(const std::string& folder) {
    // Names only: a file whose content changed but whose path did not leaves this set equal.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

std::string zipFolder(const std::string& source, const std::string& archive) {
    // Changing into the source first makes entry names relative to it, such as background/sw.js.
    // The archive path must therefore be absolute, or it would be resolved inside the source. If
    // the archive already exists, zip updates it instead of starting afresh.
    const auto result = runCommand("cd " + shellQuote(source) + " && zip -q -r -X " + shellQuote(archive) + " .");
    // EXPECT rather than ASSERT, because the fatal assertions of GoogleTest return without a value
    // and so cannot be used in a function that returns one. The same holds in runtimeManifest.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return archive;
}

// A module service worker in a folder, content scripts and navigation access: every manifest edit applies.
json fixtureManifest() {
    // The host permission differs from both content script patterns, so a merged match list can be
    // told from a copied one. One script runs in the default isolated world and one in MAIN,
    // because the two are treated differently.
    return json::parse(R"({
      "manifest_version": 3, "name": "Fixture", "version": "1.0",
      "permissions": ["storage", "webNavigation"],
      "host_permissions": ["https://*.example.com/*"],
      "background": {"service_worker": "background/sw.js", "type": "module"},
      "content_scripts": [{"matches": ["<all_urls>"], "js": ["content.js"]}, {"matches": ["https://a/*"], "js": ["main.js"], "world": "MAIN"}],
      "web_accessible_resources": [{"resources": ["page.html"], "matches": ["<all_urls>"]}]
    })");
}

// The extension folder and the source are siblings in one temporary folder. The source stays as
// the reference to compare results with, while the package is made from it inside the extension
// folder. temp must be declared first, since the other two members are initialized from it.
struct Fixture {
    test::TempDir temp;
    std::string extension = temp.file("EXT");
    std::string source = temp.file("source");

    explicit Fixture(const json& manifest = fixtureManifest(), std::map<std::string, std::string> extra = {}) {
        put(source + "/manifest.json", manifest.dump(2));
        put(source + "/background/sw.js", "self.addEventListener('install', () => {});\n");
        put(source + "/content.js", "console.log('content');\n");
        put(source + "/main.js", "console.log('main');\n");
        put(source + "/page.html", "<p>page</p>\n");
        // The explicit length of 7 keeps the NUL and the two bytes after it; without it the string
        // would end after 4 bytes. This file shows that binary content survives the copy.
        put(source + "/images/icon.bin", std::string("\x89PNG\0\1\2", 7));
        // Written last, so an extra entry with the name of a default file replaces it, as
        // WorkerPatchesAreChained does with background/sw.js.
        for (const auto& [name, bytes] : extra) put(source + "/" + name, bytes);
        fs::create_directories(extension);
    }
    std::string zipPackage() { return zipFolder(source, extension + "/extension.zip"); }
    std::string folderPackage() {
        fs::copy(source, extension + "/resources", fs::copy_options::recursive);
        return extension + "/resources";
    }
};

// Reads the manifest back from a finished archive. The lookup can fail, or succeed and find no
// entry, which is why the value is unwrapped twice.
json runtimeManifest(const std::string& archive) {
    const auto directory = ExtensionZIPOverlay::directory(read(archive));
    EXPECT_TRUE(directory.ok());
    const auto manifest = ExtensionZIPOverlay::resource("manifest.json", *directory, 1 << 26);
    EXPECT_TRUE(manifest.ok() && manifest->has_value());
    return json::parse(**manifest);
}

// Folds three outcomes into nullopt: an unreadable archive, a failed extraction and a name that is
// not in the archive. The value inside bytes is itself optional, so an absent entry passes through
// the last return.
std::optional<std::string> archived(const std::string& archive, const std::string& name) {
    const auto directory = ExtensionZIPOverlay::directory(read(archive));
    if (!directory) return std::nullopt;
    auto bytes = ExtensionZIPOverlay::resource(name, *directory, 1 << 24);
    if (!bytes) return std::nullopt;
    return *bytes;
}

TEST(RuntimePackagePreparationTest, ZipPackageIsRewrittenAndThenServedFromTheCache) {
    Fixture fixture;
    const auto package = fixture.zipPackage();
    const auto result = preparePackage(package, fixtureManifest());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, fixture.extension + "/runtime.zip");

    const auto check = runCommand("unzip -t -qq " + shellQuote(*result));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto manifestText = *archived(*result, "manifest.json");
    const auto manifest = json::parse(manifestText);
    // nlohmann::json keeps object keys sorted and dump without an indent adds no spaces, so text
    // that survives parsing and dumping unchanged was already in that form.
    EXPECT_EQ(manifest.dump(), manifestText) << "sorted keys, compact";
    // nativeMessaging is added behind the permissions the extension asked for, whose order is
    // kept.
    EXPECT_EQ(manifest["permissions"], json::array({"storage", "webNavigation", "nativeMessaging"}));

    // Worker wrapper beside the worker, importing the compatibility script first.
    const std::string worker = manifest["background"]["service_worker"];
    // rfind with position 0 can only match at the very start, so this is a prefix test. The
    // characters after the prefix vary from build to build and are not compared.
    ASSERT_EQ(worker.rfind("background/quenmar-compatibility-", 0), 0u) << worker;
    const auto wrapper = archived(*result, worker);
    ASSERT_TRUE(wrapper.has_value());
    // Derives the script's name from the wrapper's: skip the 11 characters of the folder prefix,
    // drop the last 10 characters of the name, then add .js. The length is the size minus 21
    // because substr counts from the skipped prefix. The wrapper lies beside the worker, but the
    // script lies at the package root.
    const auto compatibilityFile = worker.substr(std::string("background/").size(), worker.size() - 10 - 11) + ".js";
    // The fixture's worker is a module, so the wrapper uses import statements. The leading slashes
    // resolve from the extension root, not from the background folder the wrapper is in.
    EXPECT_EQ(*wrapper, "import \"/" + compatibilityFile + "\";\nimport \"/background/sw.js\";\n");
    EXPECT_EQ(*archived(*result, compatibilityFile), compatibilityScript());

    // History bridge in front, support files only in isolated scripts.
    const auto& scripts = manifest["content_scripts"];
    // Two bridge entries come first and the extension's own two follow, so its scripts move from
    // indexes 0 and 1 to 2 and 3.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0]["world"], "ISOLATED");
    EXPECT_EQ(scripts[0]["js"][0], kResourceManagementFile);
    // The union of the content script patterns and the host permissions, without duplicates and in
    // sorted order: the host permission lands between the two script patterns.
    EXPECT_EQ(scripts[0]["matches"], json::array({"<all_urls>", "https://*.example.com/*", "https://a/*"}));
    EXPECT_EQ(scripts[1]["world"], "MAIN");
    EXPECT_EQ(scripts[1]["js"].size(), 1u);
    // The isolated script's own content.js plus two support files, of which the i18n script is
    // second. The MAIN script after it keeps its single file.
    EXPECT_EQ(scripts[2]["js"].size(), 3u);
    EXPECT_EQ(scripts[3]["js"], json::array({"main.js"}));
    const std::string i18nFile = scripts[2]["js"][1];
    EXPECT_EQ(*archived(*result, i18nFile), i18nScript());
    EXPECT_EQ(*archived(*result, kResourceManagementFile), resourceManagementScript());

    // Every original file byte for byte.
    for (const auto& [name, bytes] : filesUnder(fixture.source))
        if (name != "manifest.json") {
            EXPECT_EQ(*archived(*result, name), bytes) << name;
        }

    // Second call: the cache record matches, nothing is written.
    const auto archiveBytes = read(*result);
    // Inode and modification time are both compared because a file swapped in by rename gets a new
    // inode, while one rewritten in place keeps its inode but gets a new time. The 20 ms pause
    // keeps a quick rewrite from landing on the same timestamp.
    struct stat before {};
    ASSERT_EQ(::stat(result->c_str(), &before), 0);
    ::usleep(20'000);
    const auto again = preparePackage(package, fixtureManifest());
    ASSERT_TRUE(again.ok());
    struct stat after {};
    ASSERT_EQ(::stat(result->c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read(*result), archiveBytes);
    // An exact set, so a work folder or temporary file left by either call would fail here.
    EXPECT_EQ(treeOf(fixture.extension), (std::set<std::string>{"extension.zip", "runtime.zip", "runtime-cache.json"}));

    const auto record = json::parse(read(fixture.extension + "/runtime-cache.json"));
    // The record stores the digest of the finished archive, which lets a later call notice that
    // runtime.zip itself was altered.
    EXPECT_EQ(record["archiveDigest"], sha256Hex(archiveBytes));
    EXPECT_EQ(record.size(), 2u);
}

TEST(RuntimePackagePreparationTest, AnyChangedInputRebuildsTheArchive) {
    Fixture fixture;
    const auto package = fixture.zipPackage();
    ASSERT_TRUE(preparePackage(package, fixtureManifest()).ok());
    const auto archive = fixture.extension + "/runtime.zip";

    // Each case disturbs one thing the cache depends on. The garbled record is valid JSON but has
    // no archiveDigest. The files on disk carry over from case to case, while the manifest and the
    // digests start fresh in each round.
    const struct {
        const char* name;
        std::function<void(json& manifest, KnownDigests& digests)> change;
    } cases[] = {
        {"a byte of runtime.zip", [&](json&, KnownDigests&) {
             auto bytes = read(archive);
             // One flipped bit leaves the length as it was, so a check of the file size could not
             // notice it.
             bytes[10] ^= 1;
             put(archive, bytes);
         }},
        {"a garbled cache record", [&](json&, KnownDigests&) { put(fixture.extension + "/runtime-cache.json", "{\"fingerprint\":1}"); }},
        {"the manifest", [](json& manifest, KnownDigests&) { manifest["version"] = "1.1"; }},
        {"a patch digest", [](json&, KnownDigests& digests) { digests["onePassword.worker"] = std::string(64, 'a'); }},
        {"the package", [&](json&, KnownDigests&) {
             put(fixture.source + "/content.js", "console.log('changed');\n");
             // Without this, zip would update the old archive in place rather than build a new one
             // from the folder.
             fs::remove(package);
             zipFolder(fixture.source, package);
         }},
    };
    for (const auto& test : cases) {
        json manifest = fixtureManifest();
        KnownDigests digests;
        test.change(manifest, digests);
        // Read after the change, so in the first case this is the damaged archive. The garbled
        // record alters nothing that goes into the archive, yet new bytes are expected there too:
        // two builds from equal input are not byte for byte the same.
        const auto previous = read(archive);
        PreparationOptions options;
        // Options hold a pointer, so the digests must outlive the call.
        options.digests = &digests;
        const auto result = preparePackage(package, manifest, options);
        ASSERT_TRUE(result.ok()) << test.name << ": " << result.error().message;
        EXPECT_NE(read(archive), previous) << test.name;
        EXPECT_EQ(runCommand("unzip -t -qq " + shellQuote(archive)).exitCode, 0) << test.name;
    }
}

TEST(RuntimePackagePreparationTest, FolderPackageYieldsAFreshCopy) {
    Fixture fixture;
    const auto package = fixture.folderPackage();
    // A copy that is already there, with no cache record. It must be replaced as a whole; merging
    // the new files into it would leave stale.js behind.
    put(fixture.extension + "/runtime-resources/stale.js", "old");
    const auto result = preparePackage(package, fixtureManifest());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, fixture.extension + "/runtime-resources");

    const auto files = filesUnder(*result);
    EXPECT_EQ(files.count("stale.js"), 0u);
    for (const auto& [name, bytes] : filesUnder(fixture.source))
        if (name != "manifest.json") {
            EXPECT_EQ(files.at(name), bytes) << name;
        }
    const auto manifest = json::parse(files.at("manifest.json"));
    EXPECT_EQ(manifest.dump(), files.at("manifest.json"));
    const std::string worker = manifest["background"]["service_worker"];
    EXPECT_EQ(files.count(worker), 1u) << worker;
    EXPECT_EQ(files.at(kResourceManagementFile), resourceManagementScript());
    // The copy is edited, the package is not: its manifest must still be the one written by the
    // fixture.
    EXPECT_EQ(filesUnder(package), filesUnder(fixture.source)) << "the installed package is never changed";
    EXPECT_EQ(treeOf(fixture.extension).count("resources"), 1u);
    // Paths are relative to the extension folder, so this prefix can only match entries directly
    // in it, or what lies inside them.
    for (const auto& name : treeOf(fixture.extension)) EXPECT_NE(name.rfind(".runtime-", 0), 0u) << name;
}

TEST(RuntimePackagePreparationTest, AFolderPackagesCopyIsReusedUntilEitherFolderChanges) {
    Fixture fixture;
    const auto package = fixture.folderPackage();
    const auto copy = fixture.extension + "/runtime-resources";
    // The worker's wrapper has a new name in each copy: the manifest tells copies apart.
    const auto copyManifest = [&] { return read(copy + "/manifest.json"); };
    ASSERT_TRUE(preparePackage(package, fixtureManifest()).ok());
    auto previous = copyManifest();
    ASSERT_TRUE(preparePackage(package, fixtureManifest()).ok());
    EXPECT_EQ(copyManifest(), previous) << "nothing changed: the copy stays";

    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool copies;
    };
    // Order matters, since every case starts from the state the one before left. A changed time
    // with equal bytes is enough for a new copy, and so is a file missing from the copy itself.
    // The garbled record here is not even valid JSON.
    const std::vector<Case> cases = {
        {"a file's content", [&](json&) { put(package + "/content.js", "console.log('changed content');\n"); }, true},
        {"a file's time alone", [&](json&) { fs::last_write_time(package + "/main.js", fs::last_write_time(package + "/main.js") + std::chrono::seconds(3)); }, true},
        {"a new file", [&](json&) { put(package + "/images/new.bin", "new"); }, true},
        {"the manifest", [](json& manifest) { manifest["version"] = "1.1"; }, true},
        {"a file of the copy", [&](json&) { fs::remove(copy + "/page.html"); }, true},
        {"a garbled record", [&](json&) { put(fixture.extension + "/runtime-resources-cache.json", "{"); }, true},
        {"nothing", [](json&) {}, false},
    };
    // Declared outside the loop on purpose of the last case: version 1.1 set by the manifest case
    // stays in force. If it were reset in each round, the case named nothing would differ from the
    // copy before it and cause a new one.
    json manifest = fixtureManifest();
    for (const auto& test : cases) {
        // Taken before the change, unlike in the ZIP test; none of the cases touches the manifest
        // inside the copy, so a difference afterwards means a new copy was made.
        previous = copyManifest();
        test.change(manifest);
        const auto result = preparePackage(package, manifest);
        ASSERT_TRUE(result.ok()) << test.name << ": " << result.error().message;
        EXPECT_EQ(copyManifest() != previous, test.copies) << test.name;
        if (std::string(test.name) == "nothing") continue;
        // This matters for the case that deletes page.html from the copy: the new copy must bring
        // it back from the package.
        EXPECT_EQ(filesUnder(copy).count("page.html"), 1u) << test.name;
        EXPECT_EQ(read(copy + "/content.js"), read(package + "/content.js")) << test.name;
    }
}

TEST(RuntimePackagePreparationTest, ServiceWorkerPathsWithSpacesKeepTheirEncodingInImports) {
    auto manifest = fixtureManifest();
    // Without a type this is a classic worker, so the wrapper must use importScripts instead of
    // import statements.
    manifest["background"] = {{"service_worker", "my worker/sw.js"}};
    Fixture fixture(manifest, {{"my worker/sw.js", "// worker\n"}});
    const auto result = preparePackage(fixture.folderPackage(), manifest);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto files = filesUnder(*result);
    const auto written = json::parse(files.at("manifest.json"));
    const std::string worker = written["background"]["service_worker"];
    EXPECT_EQ(worker.rfind("my%20worker/quenmar-compatibility-", 0), 0u) << worker;
    // The manifest holds a URL path with %20, while the file on disk has a real space. Swapping
    // the encoded folder prefix for the plain one gives the wrapper's name on disk.
    const auto wrapperName = "my worker/" + worker.substr(std::string("my%20worker/").size());
    ASSERT_EQ(files.count(wrapperName), 1u);
    EXPECT_NE(files.at(wrapperName).find("importScripts(\"/quenmar-compatibility-"), std::string::npos);
    // The imported path stays encoded, and the closing parenthesis shows that the worker is the
    // last argument, after the compatibility script.
    EXPECT_NE(files.at(wrapperName).find("\"/my%20worker/sw.js\");"), std::string::npos);
}

TEST(RuntimePackagePreparationTest, BackgroundPagesGetNoWrapper) {
    auto manifest = fixtureManifest();
    // A braced list becomes a JSON object only if each of its elements is a two-item list that
    // starts with a string. So this is an object holding a one-item array, and the two plain
    // strings assigned to permissions form an array.
    manifest["background"] = {{"scripts", {"background/sw.js"}}};
    manifest["permissions"] = {"nativeMessaging", "tabs"};
    Fixture fixture(manifest);
    const auto result = preparePackage(fixture.zipPackage(), manifest);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto written = runtimeManifest(*result);
    EXPECT_EQ(written["background"], manifest["background"]);
    // nativeMessaging is already requested here, so it must not be added a second time.
    EXPECT_EQ(written["permissions"], json::array({"nativeMessaging", "tabs"}));
    const auto directory = ExtensionZIPOverlay::directory(read(*result)).value();
    for (const auto& entry : directory.entries) EXPECT_EQ(entry.name.find("quenmar-compatibility-"), std::string::npos) << entry.name;
    // The permissions set above no longer include webNavigation, and no history files are expected
    // in the archive.
    for (const auto& entry : directory.entries) EXPECT_EQ(entry.name.find("quenmar-history-"), std::string::npos) << entry.name;
}

// Hostile manifests and packages: each fails with its message and leaves the extension folder as it
// was (apart from a work folder that is gone again), and nothing appears beside it or its source.
TEST(RuntimePackagePreparationTest, HostileInputsFailWithoutWritingAnything) {
    // Changes the worker path alone, so the module type and everything else in the manifest stay
    // valid and the path is the only reason to fail.
    const auto withWorker = [](const std::string& path) {
        auto manifest = fixtureManifest();
        manifest["background"]["service_worker"] = path;
        return manifest;
    };
    const char* const invalidWorker = "The extension background script path is invalid.";
    // The manifest goes both into the package and into the call, and prepare alters the finished
    // package afterwards. Decoded, the first path is background/../../../escaped.js: from a folder
    // directly inside EXT it climbs to the temporary folder, which is where the loop looks for
    // escaped.js.
    const struct {
        const char* name;
        json manifest;
        bool zip;
        std::function<void(Fixture&)> prepare;
        std::string message;
    } cases[] = {
        {"encoded dots, zip", withWorker("background/%2e%2e%2F%2e%2e%2F%2e%2e%2Fescaped.js"), true, nullptr, invalidWorker},
        {"encoded dots, folder", withWorker("background/%2e%2e%2F%2e%2e%2F%2e%2e%2Fescaped.js"), false, nullptr, invalidWorker},
        {"encoded slashes", withWorker("background%2F..%2F..%2F..%2Fescaped.js"), false, nullptr, invalidWorker},
        {"encoded NUL", withWorker("background/sw.js%00.js"), false, nullptr, invalidWorker},
        {"backslashes", withWorker("..\\..\\escaped.js"), false, nullptr, invalidWorker},
        {"absolute file address", withWorker("file:///tmp/escaped.js"), true, nullptr, invalidWorker},
        {"other host", withWorker("https://example.com/sw.js"), true, nullptr, invalidWorker},
        {"query", withWorker("background/sw.js?v=1"), true, nullptr, invalidWorker},
        {"200 MB package", fixtureManifest(), true,
         [](Fixture& fixture) {
             ::truncate((fixture.extension + "/extension.zip").c_str(), 200LL << 20);  // sparse: costs no disk
         },
         "The extension resource exceeds its file size limit."},
        {"300 MB folder", fixtureManifest(), false,
         [](Fixture& fixture) {
             // truncate does not create files, so an empty one is made first. It is then stretched
             // to 314,572,800 bytes, above the 256 MB limit of 268,435,456.
             std::ofstream(fixture.extension + "/resources/huge.bin").close();
             ::truncate((fixture.extension + "/resources/huge.bin").c_str(), 300LL << 20);
         },
         "This extension exceeds the 256 MB or 20,000-file import limit."},
        {"link in folder", fixtureManifest(), false,
         [](Fixture& fixture) { fs::create_symlink("/etc/passwd", fixture.extension + "/resources/passwd"); },
         "Extension folders cannot contain symbolic links."},
        {"20,000 archive entries", fixtureManifest(), true,
         [](Fixture& fixture) {
             const auto path = fixture.extension + "/extension.zip";
             auto directory = ExtensionZIPOverlay::directory(read(path)).value();
             std::map<std::string, std::string> filler;
             // Counting from the present number of entries brings the archive to exactly
             // kMaximumEntries. rewrite still accepts that, but it leaves no room for the files
             // that preparation adds.
             for (std::size_t i = directory.entries.size(); i < ExtensionZIPOverlay::kMaximumEntries; ++i)
                 filler["filler/" + std::to_string(i)] = "";
             put(path, ExtensionZIPOverlay::rewrite(directory, filler).value());
         },
         "The extension ZIP archive is invalid: too many resources"},
    };
    for (const auto& test : cases) {
        Fixture fixture(test.manifest);
        const auto package = test.zip ? fixture.zipPackage() : fixture.folderPackage();
        if (test.prepare) test.prepare(fixture);
        // Both snapshots come after prepare, so its own edits are not mistaken for output. This
        // one covers the whole temporary folder, including the source and whatever might appear
        // beside the extension.
        const auto everythingBefore = treeOf(fixture.temp.path());
        const auto before = treeOf(fixture.extension);
        const auto result = preparePackage(package, test.manifest);
        ASSERT_FALSE(result.ok()) << test.name;
        EXPECT_EQ(result.error().message, test.message) << test.name;
        EXPECT_EQ(treeOf(fixture.extension), before) << test.name;
        EXPECT_FALSE(fs::exists(fixture.temp.path() + "/escaped.js")) << test.name;
        EXPECT_EQ(treeOf(fixture.temp.path()), everythingBefore) << test.name;
    }
}

// Encoded dot segments resolve like plain ones and stop at the package root.
TEST(RuntimePackagePreparationTest, EncodedDotSegmentsStayInsideThePackage) {
    auto manifest = fixtureManifest();
    // The slashes are literal here and only the dots are encoded, in either letter case. Two steps
    // up from the package root stay at the root, so the path resolves to /escaped.js, whereas
    // encoded slashes make the path invalid in the test above.
    manifest["background"] = {{"service_worker", "%2e%2e/%2E%2E/escaped.js"}};
    Fixture fixture(manifest, {{"escaped.js", "// worker\n"}});
    const auto result = preparePackage(fixture.folderPackage(), manifest);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto files = filesUnder(*result);
    const std::string worker = json::parse(files.at("manifest.json"))["background"]["service_worker"];
    // The resolved worker lies at the root, so its wrapper beside it must have no folder part.
    EXPECT_EQ(worker.find('/'), std::string::npos) << worker;
    ASSERT_EQ(files.count(worker), 1u);
    EXPECT_NE(files.at(worker).find("\"/escaped.js\""), std::string::npos);
    // Tree names are relative to the temporary folder, so this matches only a file directly in it,
    // not the ones inside the source or the package.
    EXPECT_EQ(treeOf(fixture.temp.path()).count("escaped.js"), 0u);
}

// All the scripts share one content.js, so the load is in the manifest and not in the number of
// files. The expected counts are 20,000 scripts plus 2 bridge entries, and 20,000 patterns plus
// the one host permission. The last script, at index 20,001, must have received its support files
// too.
TEST(RuntimePackagePreparationTest, TwentyThousandContentScriptsArePrepared) {
    auto manifest = fixtureManifest();
    json scripts = json::array();
    for (int i = 0; i < 20'000; ++i) scripts.push_back({{"matches", {"https://site" + std::to_string(i) + ".test/*"}}, {"js", {"content.js"}}});
    manifest["content_scripts"] = scripts;
    Fixture fixture(manifest);
    const auto result = preparePackage(fixture.zipPackage(), manifest);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto written = runtimeManifest(*result);
    ASSERT_EQ(written["content_scripts"].size(), 20'002u);
    EXPECT_EQ(written["content_scripts"][0]["matches"].size(), 20'001u);
    EXPECT_EQ(written["content_scripts"][20'001]["js"][0], kResourceManagementFile);
}

// Several worker patches apply to one worker: each starts from the one before, so both changes land.
TEST(RuntimePackagePreparationTest, WorkerPatchesAreChained) {
    auto manifest = fixtureManifest();
    manifest["background"] = {{"service_worker", "background/sw.js"}};
    manifest["web_accessible_resources"] = {{{"resources", {"overlay/menu.html"}}, {"matches", {"<all_urls>"}}}};
    manifest["content_scripts"] = {{{"matches", {"<all_urls>"}}, {"js", {"vendor/@eyeo/webext-ad-filtering-solution/content.js"}}}};
    // One worker text holds the places for two separate changes, the views function and the frame
    // lookup. If the second patch started from the packaged file instead of the first one's
    // result, one of the two changes would be lost.
    const std::string worker =
        "getExtensionViews(t){return void 0===chrome.extension.getViews?[]:chrome.extension.getViews(t)}\n"
        "function h(sender){switch(1){\ncase \"ewe:get-filters-config\": {\n      const frame = getFrameInfo(sender.tab.id, sender.frameId);\n"
        "      const topFrame = getFrameInfo(sender.tab.id, (/* inlined export .TOP_LEVEL_FRAME_ID */0));\n      const hostname = frame.hostname;\n}}}\n";
    const std::string menu = "function isExtensionUrlWithOrigin(url, expectedOrigin) {}\nnew Set([\"chrome-extension:\", \"moz-extension:\", \"safari-web-extension:\"])";
    Fixture fixture(manifest, {{"background/sw.js", worker}, {"overlay/menu.js", menu}, {"overlay/menu.html", "<p>"},
                               {"vendor/@eyeo/webext-ad-filtering-solution/content.js", "//"}});
    const auto result = preparePackage(fixture.zipPackage(), manifest);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto patched = *archived(*result, "background/sw.js");
    EXPECT_NE(patched.find("getExtensionViews(t){return[]}"), std::string::npos);
    EXPECT_NE(patched.find("opaqueFrameFiltering"), std::string::npos);
    // The searched text ends with the closing brackets of the Set, so the extension's own protocol
    // must be its last member.
    EXPECT_NE((*archived(*result, "overlay/menu.js")).find("runtime.getURL(\"\")).protocol])"), std::string::npos);
}

// KeePassXC-Browser's two files are patched only in a package whose content scripts name its own.
TEST(RuntimePackagePreparationTest, KeePassXCBrowserPatchesFollowItsContentScript) {
    const std::string content =
        "kpxc.detectDatabaseChange = async function(response) {\n    kpxc.databaseState = DatabaseState.LOCKED;\n};\n";
    const std::string background =
        "            keepass.associated.hash = response.hash || 0;\n\n            browserAction.show(tab);\n"
        "            return AssociatedAction.NEW_ASSOCIATION;\n"
        "    if (!keepass.serverPublicKey) {\n        keepass.changePublicKeys(tab);\n    }\n";
    // Both rounds package the same two files; only the script named in the manifest differs.
    // Comparing the search result with named therefore checks that the patches apply in the first
    // round and stay away in the second.
    for (const bool named : {true, false}) {
        auto manifest = fixtureManifest();
        manifest.erase("background");
        manifest["content_scripts"] = {{{"matches", {"<all_urls>"}}, {"js", {named ? "content/keepassxc-browser.js" : "content.js"}}}};
        Fixture fixture(manifest, {{"content/keepassxc-browser.js", content}, {"background/keepass.js", background}});
        const auto result = preparePackage(fixture.folderPackage(), manifest);
        ASSERT_TRUE(result.ok()) << result.error().message;
        const auto files = filesUnder(*result);
        const auto& patchedContent = files.at("content/keepassxc-browser.js");
        const auto& patchedBackground = files.at("background/keepass.js");
        EXPECT_EQ(patchedContent.find("response.hash.new === response.hash.old") != std::string::npos, named);
        EXPECT_EQ(patchedBackground.find("retrive_credentials_forced") != std::string::npos, named);
    }
}

// The gated patches stay inert without their digests, and apply once a digest is known.
TEST(RuntimePackagePreparationTest, DigestGatedPatchesNeedTheKnownFile) {
    auto manifest = fixtureManifest();
    manifest.erase("background");
    manifest["content_scripts"] = {{{"matches", {"<all_urls>"}}, {"js", {"content_script.js"}}}};
    const std::string style = "body { color: red; }\n";
    const std::string list = "async function o(){try{await chrome.action.openPopup()}catch(e){}}";
    Fixture fixture(manifest, {{"content_script.js", "// not the known file\n"}, {"style.css", style}, {"completion_list.js", list}});
    const auto package = fixture.zipPackage();

    // No digests are given, so both files must come through unchanged. This call also leaves a
    // cached archive behind for the next one.
    ASSERT_TRUE(preparePackage(package, manifest).ok());
    EXPECT_EQ(*archived(fixture.extension + "/runtime.zip", "style.css"), style);
    EXPECT_EQ(*archived(fixture.extension + "/runtime.zip", "completion_list.js"), list);

    // The style sheet's digest is exact. The other is taken over the text plus one space, so it
    // cannot match the packaged file.
    KnownDigests digests{{"passwords.styleSheet", sha256Hex(style)}, {"passwords.completionList", sha256Hex(list + " ")}};
    PreparationOptions options;
    options.digests = &digests;
    // Package and manifest are the same as before, so only the digests can make the cached archive
    // out of date. If they were not part of the cache check, the unpatched style sheet would be
    // served again.
    ASSERT_TRUE(preparePackage(package, manifest, options).ok());
    EXPECT_NE((*archived(fixture.extension + "/runtime.zip", "style.css")).find("--quenmar-menu-selection"), std::string::npos);
    EXPECT_EQ(*archived(fixture.extension + "/runtime.zip", "completion_list.js"), list) << "one byte off the known file";
}

TEST(RuntimePackagePreparationTest, CancellationAndWriteFailuresLeaveNoWorkFolder) {
    // Set before the call begins, so preparation must stop by itself for both kinds of package.
    // The failure code is checked as well, since another error would also leave the folder
    // unchanged.
    const std::atomic<bool> cancelled{true};
    for (const bool zip : {true, false}) {
        Fixture fixture;
        const auto package = zip ? fixture.zipPackage() : fixture.folderPackage();
        PreparationOptions options;
        options.cancelled = &cancelled;
        const auto before = treeOf(fixture.extension);
        const auto result = preparePackage(package, fixtureManifest(), options);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(isExtensionFailure(result.error(), ExtensionFailureCode::cancelled));
        EXPECT_EQ(treeOf(fixture.extension), before);
    }
    // Each case pairs one failing file operation with a piece of the name it concerns. The folder
    // cases cover a failure while the copy is being filled and one while it is moved into place.
    const struct {
        const char* name;
        bool zip;
        test::FaultyFileOperations::Operation operation;
        const char* fragment;
    } failures[] = {
        {"moving the copy", false, test::FaultyFileOperations::Operation::rename, "runtime-resources"},
        {"writing into the copy", false, test::FaultyFileOperations::Operation::write, "manifest.json"},
        {"writing runtime.zip", true, test::FaultyFileOperations::Operation::write, "runtime.zip"},
    };
    for (const auto& test : failures) {
        Fixture fixture;
        const auto package = test.zip ? fixture.zipPackage() : fixture.folderPackage();
        // A new object per case, so a failure that was armed but not used cannot spill into the
        // next one. It must outlive the call, because the options only point to it.
        test::FaultyFileOperations files;
        files.failNext(test.operation, test.fragment);
        PreparationOptions options;
        options.files = &files;
        const auto before = treeOf(fixture.extension);
        EXPECT_FALSE(preparePackage(package, fixtureManifest(), options).ok()) << test.name;
        EXPECT_EQ(treeOf(fixture.extension), before) << test.name;
    }
}

// The composed scripts must at least parse; a syntax error would disable every adaptation at once.
TEST(RuntimePackagePreparationTest, ComposedScriptsAreValidJavaScript) {
    test::TempDir temp;
    const std::map<std::string, std::string> scripts{
        {"compatibility.js", compatibilityScript()},     {"frame.js", extensionFrameScript()},
        {"i18n.js", i18nScript()},                       {"history-page.js", historyStatePageScript()},
        {"history-content.js", historyStateContentScript()}, {"resources.js", resourceManagementScript()},
        {"passwords-background.js", extensionResourceText("patches/passwords-background.js")},
    };
    for (const auto& [name, text] : scripts) {
        put(temp.file(name), text);
        // With --check, Node parses the file without running it, so scripts that need browser
        // objects can be tested here. Node must be on the path.
        const auto check = runCommand("node --check " + shellQuote(temp.file(name)));
        EXPECT_EQ(check.exitCode, 0) << name << ": " << check.output;
    }
}

// The adaptations run against a fake API: missing members appear, wrapped ones behave, warnings reach the bridge.
TEST(RuntimePackagePreparationTest, CompatibilityScriptAdaptsTheApi) {
    test::TempDir temp;
    put(temp.file("compatibility.js"), compatibilityScript());
    const auto run = runCommand("node " + shellQuote(std::string(QUENMAR_SOURCE_DIR) + "/tests/support/compatibility-harness.js") + " " +
                                shellQuote(temp.file("compatibility.js")));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, json> checks;
    std::istringstream lines(run.output);
    // The harness prints its findings as one JSON array per line, a name and a value. With
    // exceptions turned off, a line that is not JSON parses to a discarded value, which is no
    // array, so other output is skipped.
    for (std::string line; std::getline(lines, line);) {
        const auto value = json::parse(line, nullptr, false);
        if (value.is_array() && value.size() == 2) checks[value[0]] = value[1];
    }
    EXPECT_EQ(checks["i18n"], "arguments 2");
    EXPECT_EQ(checks["port"], json::parse(R"({"origins": ["https://x.test/*"]})"));
    // The same rule as for content scripts in the manifest: the support file goes in front for an
    // isolated script, while a MAIN script keeps only its own file.
    EXPECT_EQ(checks["executeScript"]["files"], json::array({kResourceManagementFile, "a.js"}));
    EXPECT_EQ(checks["executeScriptMain"]["files"], json::array({"a.js"}));
    EXPECT_EQ(checks["getAllFrames"], json::array());
    EXPECT_EQ(checks["getFrame"]["url"], "about:blank");
    EXPECT_EQ(checks["staticRules"], 30000);
    EXPECT_EQ(checks["idleInterval"], "idle.setDetectionInterval requires an integer interval of at least 15 seconds.");
    const auto& sent = checks["sent"];
    // The searches below work on the dumped text, so their literals must follow its form: no
    // spaces and keys in sorted order, such as disableRulesetIds before enableRulesetIds.
    const auto sentText = sent.dump();
    // An update that changes nothing is not sent; the other sends only the difference.
    EXPECT_EQ(sentText.find(R"({"enableRulesetIds":["r1"])"), std::string::npos) << sentText;
    EXPECT_NE(sentText.find(R"(["update",{"disableRulesetIds":["r1"],"enableRulesetIds":["r2"]}])"), std::string::npos) << sentText;
    EXPECT_NE(sentText.find(R"(["quenmar-internal",{"api":"notifications.create","args":["",{"title":"x"}]}])"), std::string::npos) << sentText;
    // Each of these codes must have been reported as a warning message of its own, with the code
    // as its only argument.
    for (const char* code : {"privacySettings", "frameDocumentURL", "staticRuleCapacity", "notifications"})
        EXPECT_NE(sentText.find(std::string(R"({"api":"compatibility.warning","args":[")") + code + R"("]})"), std::string::npos) << code;
}

}  // namespace
}  // namespace quenmar::BrowserExtensionCompatibility
