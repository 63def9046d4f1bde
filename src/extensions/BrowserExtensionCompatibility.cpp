/*
 * Turns an installed extension, a ZIP archive or a folder, into a second copy with an edited
 * manifest, patched scripts and added helpers, and returns that copy's path. preparePackage picks
 * the archive or the folder route; both fingerprint their inputs and reuse the earlier result when
 * its cache record fits the inputs and what is on disk. Otherwise Preparation::derive collects the
 * new texts in a map from path to bytes, and the route writes them out. The record is written
 * last, so that it describes finished output. The cancel flag is polled between steps.
 */
#include "extensions/BrowserExtensionCompatibility.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "extensions/CompatibilityScripts.h"
#include "extensions/ExtensionFailure.h"
#include "extensions/ExtensionStoreFolder.h"
#include "extensions/ExtensionZIPOverlay.h"
#include "extensions/KnownExtensionPatches.h"
#include "extensions/LocalExtensionImport.h"
#include "extensions/RuntimeManifest.h"
#include "foundation/FileOperations.h"
#include "foundation/JsonConventions.h"

namespace quenmar::BrowserExtensionCompatibility {
namespace {

using nlohmann::json;

// The package may take 128 MiB; the archive made from it may be up to 256 MiB when it is read
// back.
constexpr std::uint64_t kPackageLimit = 134'217'728;
// An encoded record takes 165 bytes: two digests of 64 digits, their keys and the JSON
// punctuation.
constexpr std::uint64_t kCacheRecordLimit = 1'024;
constexpr std::uint64_t kRuntimeArchiveLimit = 268'435'456;
const char* const kOversizedResource = "The extension resource exceeds its file size limit.";

std::string hexOf(const unsigned char* bytes, std::size_t size) {
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    return hex;
}

Error cancelledError() { return extensionFailure(ExtensionFailureCode::cancelled, "Extension installation was cancelled."); }

// Walks the bytes one sequence at a time: the lead byte gives the number of continuation bytes and
// the top bits of the code point, and each continuation byte adds six bits. E2 82 AC starts as
// 0x2, becomes 0x82 and then 0x20AC. An empty text is valid. The patching methods leave an
// installed file alone when it fails here.
bool isUtf8(const std::string& bytes) {
    // Validates without GLib's length limits on huge texts.
    std::size_t i = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    while (i < size) {
        const unsigned char c = data[i];
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, point = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must still lie inside the
        // text; a sequence cut off by the end fails here.
        if (i + extra >= size) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) return false;
            point = point << 6 | (data[i + k] & 0x3F);
        }
        // Refuses code points written with more bytes than they need (C0 80 decodes to 0, which is
        // below 0x80), those above 0x10FFFF, and the surrogate range.
        if ((extra == 1 && point < 0x80) || (extra == 2 && point < 0x800) || (extra == 3 && (point < 0x10000 || point > 0x10FFFF)) ||
            (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Digests are compared as strings, so only the lower-case form that hexOf produces is accepted.
bool isLowerHexDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Accepts just the shape that encodeCacheRecord writes: two keys, both holding digests. With
// exceptions turned off, broken JSON parses to a discarded value, which is not an object and so
// fails the first check. An empty result is no error to the callers; they prepare the package
// again.
std::optional<PreparedArchive> decodeCacheRecord(const std::string& bytes) {
    const auto value = json::parse(bytes, nullptr, false);
    if (!value.is_object() || value.size() != 2) return std::nullopt;
    const auto fingerprintValue = value.find("fingerprint");
    const auto digestValue = value.find("archiveDigest");
    if (fingerprintValue == value.end() || digestValue == value.end() || !fingerprintValue->is_string() || !digestValue->is_string())
        return std::nullopt;
    PreparedArchive record{fingerprintValue->get<std::string>(), digestValue->get<std::string>()};
    if (!isLowerHexDigest(record.fingerprint) || !isLowerHexDigest(record.archiveDigest)) return std::nullopt;
    return record;
}

std::string encodeCacheRecord(const PreparedArchive& record) {
    return json{{"fingerprint", record.fingerprint}, {"archiveDigest", record.archiveDigest}}.dump();
}

// dump throws on a string that is not valid UTF-8; catching it here gives the callers an ordinary
// failure. The text also feeds the fingerprint, so equal manifests have to come out as equal text.
Result<std::string> serialized(const json& manifest) {
    try {
        return manifest.dump();  // an object's keys come out sorted
    } catch (const json::exception& error) {
        return failure(std::string("The extension manifest could not be written: ") + error.what());
    }
}

// What the fingerprint's script input stands for: every text and patch the preparation can write and
// the digests that gate the patches.
std::string scriptIdentity(const KnownDigests& digests) {
    // The NUL bytes keep the parts apart: text that moves from the end of one part to the start of
    // the next still changes the identity.
    std::string identity = compatibilityScript();
    identity += '\0';
    identity += generatedTextsIdentity();
    identity += '\0';
    identity += knownPatchesIdentity();
    for (const auto& [role, digest] : digests) identity += '\0' + role + '=' + digest;
    return identity;
}

// Reads named resources of the installed package: from the parsed archive or from the folder.
class PackageSource {
public:
    explicit PackageSource(std::string folder) : folder_(std::move(folder)) {}
    explicit PackageSource(ExtensionZIPOverlay::Directory archive) : archive_(std::move(archive)) {}

    // Nothing on any failure: optional resources are simply missing.
    std::optional<std::string> read(const std::string& name, std::uint64_t limit) const {
        // A read error and an absent entry arrive as different results, but both count as missing
        // here.
        if (archive_) {
            auto bytes = ExtensionZIPOverlay::resource(name, *archive_, static_cast<std::int64_t>(limit));
            if (!bytes || !*bytes) return std::nullopt;
            return std::move(**bytes);
        }
        // The name becomes part of a real path in this branch, so one that does not normalize is
        // refused before the disk is touched.
        if (!ExtensionZIPOverlay::normalizedPath(name)) return std::nullopt;
        auto bytes = readFile(joinPath(folder_, name), limit);
        if (!bytes) return std::nullopt;
        return std::move(bytes).value();
    }

private:
    std::string folder_;
    std::optional<ExtensionZIPOverlay::Directory> archive_;
};

using TextPatch = std::optional<std::string> (*)(const std::string&);

// One gated patch: role is the key under which matchesDigest looks up the digest expected for the
// file. Each file is judged by itself, so one that does not match leaves the others unaffected.
struct PasswordsFile {
    const char* name;
    std::uint64_t limit;
    const char* role;
    TextPatch patch;
};

const PasswordsFile kPasswordsFiles[] = {
    {"content_script.js", 2'097'152, "passwords.contentScript", patchPasswordsContentScript},
    {"style.css", 131'072, "passwords.styleSheet", patchPasswordsStyleSheet},
    {"completion_list.js", 2'097'152, "passwords.completionList", patchPasswordsCompletionList},
    {"page_popup.js", 131'072, "passwords.pagePopup", patchPasswordsPagePopup},
    {"background.js", 262'144, "passwords.background", patchPasswordsBackground},
};

// Holds a working copy of the manifest and the map of files to write, keyed by their path inside
// the package. The file operations and digests are held by reference and the cancel flag by
// pointer, so whatever the options refer to must outlive this object. A null flag means that the
// work cannot be cancelled.
class Preparation {
public:
    Preparation(const PreparationOptions& options, json manifest)
        : files_(options.files ? *options.files : FileOperations::system()),
          digests_(options.digests ? *options.digests : builtInDigests()),
          cancelled_(options.cancelled),
          manifest_(std::move(manifest)) {}

    bool isCancelled() const { return cancelled_ && cancelled_->load(); }
    FileOperations& files() { return files_; }
    const KnownDigests& digests() const { return digests_; }
    const std::map<std::string, std::string>& replacements() const { return replacements_; }

    // Steps shared by both package kinds: the manifest edits, added files and patches.
    Status derive(const PackageSource& source) {
        addNativeMessagingPermission(manifest_);
        if (contentScriptsList(manifest_, "content_script.js"))
            for (const auto& file : kPasswordsFiles) patchResource(source, file.name, file.limit, file.role, file.patch);
        const auto accessible = webAccessibleNames(manifest_);
        const bool overlayMenu = std::find(accessible.begin(), accessible.end(), "overlay/menu.html") != accessible.end();
        // A null role switches off the digest check, so here the patch function alone decides
        // whether it recognises the text.
        if (overlayMenu) patchResource(source, "overlay/menu.js", 4'194'304, nullptr, patchOverlayMenu);
        if (contentScriptsList(manifest_, "content/keepassxc-browser.js")) {
            patchResource(source, "content/keepassxc-browser.js", 1'048'576, nullptr, patchKeePassXCContentScript);
            patchResource(source, "background/keepass.js", 1'048'576, nullptr, patchKeePassXCBackground);
        }
        if (const auto patterns = historyBridgePatterns(manifest_); !patterns.empty()) {
            // A fresh UUID keeps the added names from colliding with files of the package. The
            // manifest and the map must use the same two names, or the manifest would refer to
            // files that do not exist.
            const auto id = lowerCaseUuid();
            const auto contentFile = "quenmar-history-" + id + "-content.js";
            const auto pageFile = "quenmar-history-" + id + "-page.js";
            addHistoryBridge(manifest_, patterns, contentFile, pageFile);
            replacements_[contentFile] = historyStateContentScript();
            replacements_[pageFile] = historyStatePageScript();
        }
        replacements_[kResourceManagementFile] = resourceManagementScript();
        // Looked up after the history bridge has edited the manifest, so the list includes
        // whatever that step put there.
        if (const auto scripts = manifest_.find("content_scripts"); scripts != manifest_.end() && scripts->is_array()) {
            const auto i18nFile = "quenmar-i18n-" + lowerCaseUuid() + ".js";
            auto [list, changed] = addingSupportFiles(*scripts, i18nFile);
            manifest_["content_scripts"] = std::move(list);
            // An unchanged list does not mention the new name, so the file would be dead weight.
            if (changed) replacements_[i18nFile] = i18nScript();
        }
        // This step also edits the manifest, so the manifest text is made after it; serialized any
        // earlier, it would still name the package's own worker.
        QM_TRY_STATUS(wrapWorker(source, overlayMenu));
        QM_TRY(auto manifestText, serialized(manifest_));
        replacements_["manifest.json"] = std::move(manifestText);
        return success();
    }

private:
    // No role means no gate. A role without a known digest does not match, so a gated patch runs
    // only on a text whose exact bytes were listed.
    bool matchesDigest(const char* role, const std::string& text) const {
        if (!role) return true;
        const auto expected = digests_.find(role);
        return expected != digests_.end() && sha256Hex(text) == expected->second;
    }

    // Any miss, be it an absent file, invalid UTF-8, another digest or a patch that finds nothing
    // to do, leaves the name out of the map and the preparation goes on. The text comes from the
    // package and not from an earlier replacement, so a second call for the same name would
    // overwrite the first result. That is why the worker has its own chained method.
    void patchResource(const PackageSource& source, const std::string& name, std::uint64_t limit, const char* role, TextPatch patch) {
        const auto bytes = source.read(name, limit);
        if (!bytes || !isUtf8(*bytes) || !matchesDigest(role, *bytes)) return;
        if (auto patched = patch(*bytes)) replacements_[name] = std::move(*patched);
    }

    // Points the manifest at a generated wrapper script and adds that wrapper and the
    // compatibility script to the map. A manifest without a background service worker needs
    // neither and succeeds as it is. A worker path that cannot be resolved fails the whole
    // preparation, unlike a patch that does not apply.
    Status wrapWorker(const PackageSource& source, bool overlayMenu) {
        // This iterator is used again after patchWorker, so that method must leave the background
        // entry in place.
        const auto background = manifest_.find("background");
        if (background == manifest_.end() || !background->is_object()) return success();
        const auto serviceWorker = background->find("service_worker");
        if (serviceWorker == background->end() || !serviceWorker->is_string()) return success();
        QM_TRY(auto worker, resolveWorkerPath(serviceWorker->get<std::string>()));
        patchWorker(source, worker.path, overlayMenu);
        // patchWorker returns nothing, so a cancellation that cut it short is turned into an error
        // here.
        if (isCancelled()) return cancelledError();

        const auto typeValue = background->find("type");
        const bool module = typeValue != background->end() && typeValue->is_string() && typeValue->get_ref<const std::string&>() == "module";
        const auto wrapper = workerWrapper(worker, lowerCaseUuid(), module);
        (*background)["service_worker"] = wrapper.serviceWorkerValue;
        replacements_[wrapper.compatibilityPath] = compatibilityScript();
        replacements_[wrapper.wrapperPath] = wrapper.text;
        return success();
    }

    // The worker patches are chained: each starts from the result of the ones before, so that none is
    // lost when several apply. The digest gates look at the installed text.
    void patchWorker(const PackageSource& source, const std::string& workerPath, bool overlayMenu) {
        struct WorkerPatch {
            bool applies;
            std::uint64_t limit;
            const char* role;
            std::function<std::optional<std::string>(const std::string&)> patch;
        };
        const auto stringAt = [&](const char* key) {
            const auto value = manifest_.find(key);
            return value != manifest_.end() && value->is_string() ? value->get<std::string>() : std::string();
        };
        std::optional<std::string> testScript;
        const bool startupTest = workerPath == "background.js" && stringAt("version") == "5.5.0";
        if (startupTest) testScript = source.read("test.js", 1'024);
        // Whether each row applies is settled here, and the order of the rows is the order of
        // chaining. The loop below refers to the last row by its index, so adding or moving rows
        // means adjusting that too.
        const std::vector<WorkerPatch> patches{
            {workerPath == "background/background.js" && stringAt("short_name") == "1Password", 8'388'608, "onePassword.worker",
             patchOnePasswordWorker},
            {startupTest && testScript && isUtf8(*testScript), 1'048'576, "startupTest.worker",
             [&](const std::string& text) { return patchStartupTestWorker(text, *testScript); }},
            {overlayMenu, 16'777'216, nullptr, patchExtensionViews},
            {contentScriptsList(manifest_, "vendor/@eyeo/webext-ad-filtering-solution/content.js"), 16'777'216, nullptr,
             patchFilterConfigHandler},
        };
        // The text as installed is kept for the size and digest checks, while the second variable
        // carries the result of the patches so far.
        std::optional<std::string> installed;
        std::optional<std::string> current;
        for (std::size_t index = 0; index < patches.size(); ++index) {
            const auto& patch = patches[index];
            if (!patch.applies) continue;
            // Gives up before the last patch; the partial result is dropped, and wrapWorker checks
            // the flag right after.
            if (index == 3 && isCancelled()) return;
            if (!installed) {
                // Read once, when the first row applies, and at the largest limit in the table;
                // each row's own limit is checked afterwards. A worker of 10,000,000 bytes is thus
                // too big for the first row's 8,388,608 but still reaches the third.
                installed = source.read(workerPath, 16'777'216);
                if (!installed || !isUtf8(*installed)) return;
            }
            if (installed->size() > patch.limit || !matchesDigest(patch.role, *installed)) continue;
            if (auto patched = patch.patch(current ? *current : *installed)) current = std::move(*patched);
        }
        if (current) replacements_[workerPath] = std::move(*current);
    }

    FileOperations& files_;
    const KnownDigests& digests_;
    const std::atomic<bool>* cancelled_;
    json manifest_;
    std::map<std::string, std::string> replacements_;
};

// The package is read whole before the cache is consulted, because its bytes are part of the
// fingerprint. The result and its record are stored beside the package.
Result<std::string> prepareArchive(const std::string& packagePath, const json& manifest, const PreparationOptions& options) {
    Preparation preparation(options, manifest);
    const auto folder = parentPath(packagePath);
    const auto archivePath = joinPath(folder, kRuntimeArchiveName);
    const auto cachePath = joinPath(folder, kRuntimeCacheName);

    QM_TRY(auto package, readFile(packagePath, kPackageLimit));
    if (preparation.isCancelled()) return cancelledError();
    QM_TRY(auto manifestText, serialized(manifest));
    const auto currentFingerprint =
        fingerprint(package, manifestText, scriptIdentity(preparation.digests()), kPreparationRevision);

    // A hit needs both halves: the fingerprint shows that the inputs are the same, and the digest
    // shows that the archive on disk is the one the record was made for. A missing or unreadable
    // file at any point just leads to a new preparation.
    if (const auto cacheBytes = readFile(cachePath, kCacheRecordLimit)) {
        if (const auto record = decodeCacheRecord(*cacheBytes); record && record->fingerprint == currentFingerprint) {
            if (const auto archive = readFile(archivePath, kRuntimeArchiveLimit); archive && sha256Hex(*archive) == record->archiveDigest) {
                if (preparation.isCancelled()) return cancelledError();
                return archivePath;
            }
        }
    }

    if (preparation.isCancelled()) return cancelledError();
    QM_TRY(auto directory, ExtensionZIPOverlay::directory(std::move(package)));
    // The source gets its own copy of the directory, since rewrite still needs the original below.
    const PackageSource source(directory);
    QM_TRY_STATUS(preparation.derive(source));
    QM_TRY(auto rewritten, ExtensionZIPOverlay::rewrite(directory, preparation.replacements()));
    if (preparation.isCancelled()) return cancelledError();
    // The archive goes before its record. If the work stops between the two writes, an older
    // record does not fit the new archive and the next call prepares it again.
    QM_TRY_STATUS(writeFileAtomically(preparation.files(), archivePath, rewritten));
    if (preparation.isCancelled()) return cancelledError();
    const PreparedArchive record{currentFingerprint, sha256Hex(rewritten)};
    QM_TRY_STATUS(writeFileAtomically(preparation.files(), cachePath, encodeCacheRecord(record)));
    return archivePath;
}

// Used for cleaning up, where a failure to delete must not hide the result or error being
// returned.
void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A path that does not exist is no error to remove_all, so a first preparation passes as well.
Status removeExisting(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return failure("Cannot remove \"" + path + "\": " + error.message(), error.value());
    return success();
}

Status writeReplacements(Preparation& preparation, const std::string& copy) {
    auto& files = preparation.files();
    for (const auto& [name, bytes] : preparation.replacements()) {
        // Stopping between files leaves a partly written copy, which the caller discards with its
        // work folder.
        if (preparation.isCancelled()) return cancelledError();
        // Every name was checked when it was made; this keeps a write inside the copy whatever happens upstream.
        auto normalized = ExtensionZIPOverlay::normalizedPath(name);
        if (!normalized || normalized.value() != name) return invalidPackage("The extension background script path is invalid.");
        const auto path = joinPath(copy, name);
        QM_TRY_STATUS(files.createDirectories(parentPath(path)));
        QM_TRY_STATUS(writeFileAtomically(files, path, bytes));
    }
    return success();
}

// Every entry under a folder with its kind, size and modification time, in a stable order: what tells
// a copy made before from one that needs making, without reading the files (rule lists run to tens of
// megabytes). Links are listed, not followed.
Result<std::string> folderListing(const std::string& root) {
    std::vector<std::string> lines;
    std::error_code error;
    // Advancing with an error code does not throw; a failure ends the loop and is reported after
    // it, so a partial listing is not returned as a whole one.
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const auto path = it->path().string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return failure("Cannot read \"" + path + "\": " + std::strerror(errno), errno);
        const char kind = S_ISREG(info.st_mode) ? 'f' : S_ISDIR(info.st_mode) ? 'd' : 'o';
        // The path is taken relative to the root. A 120-byte js/a.js changed at 10 seconds and 5
        // nanoseconds gives "/js/a.js", "f", "120" and "10.5", joined by NUL bytes; a folder gives
        // only its path and kind.
        std::string line = path.substr(root.size()) + '\0' + kind;
        if (kind != 'd')
            line += '\0' + std::to_string(info.st_size) + '\0' + std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
        lines.push_back(std::move(line));
    }
    if (error) return failure("Cannot read \"" + root + "\": " + error.message(), error.value());
    // Directory iteration promises no order, and an unsorted listing could hash differently for
    // the same tree.
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const auto& line : lines) listing += line + '\n';
    return listing;
}

// Builds the copy in a uniquely named work folder beside the package and renames it into place
// once it is complete, so a half-built copy stays out of the destination.
Result<std::string> prepareFolder(const std::string& packagePath, const json& manifest, const PreparationOptions& options) {
    Preparation preparation(options, manifest);
    const auto folder = parentPath(packagePath);
    const auto destination = joinPath(folder, kRuntimeFolderName);
    const auto cachePath = joinPath(folder, kRuntimeFolderCacheName);

    QM_TRY(auto sourceListing, folderListing(packagePath));
    QM_TRY(auto manifestText, serialized(manifest));
    const auto currentFingerprint = fingerprint(sourceListing, manifestText, scriptIdentity(preparation.digests()), kPreparationRevision);
    if (const auto cacheBytes = readFile(cachePath, kCacheRecordLimit)) {
        if (const auto record = decodeCacheRecord(*cacheBytes); record && record->fingerprint == currentFingerprint) {
            // The finished copy is checked through its own listing, so a file in it that was
            // added, removed or resized since the record was written leads to a new copy.
            if (const auto copy = folderListing(destination); copy && sha256Hex(*copy) == record->archiveDigest) {
                if (preparation.isCancelled()) return cancelledError();
                return destination;
            }
        }
    }

    const PackageSource source(packagePath);
    QM_TRY_STATUS(preparation.derive(source));

    if (preparation.isCancelled()) return cancelledError();
    const auto workFolder = joinPath(folder, kRuntimeWorkFolderPrefix + makeUuid());
    QM_TRY_STATUS(preparation.files().createDirectories(workFolder));
    // From here on every failure has to leave through this helper, or the work folder would stay
    // behind.
    auto fail = [&](Error error) -> Result<std::string> {
        removeTree(workFolder);
        return error;
    };
    auto copyName = importLocalExtension(packagePath, workFolder, preparation.files());
    if (!copyName) return fail(copyName.error());
    const auto copy = joinPath(workFolder, *copyName);
    if (auto status = writeReplacements(preparation, copy); !status) return fail(status.error());
    if (preparation.isCancelled()) return fail(cancelledError());
    // The record goes first: a record beside a copy it was not made for would never match anyway.
    (void)preparation.files().removeFile(cachePath);
    // The old copy has to go first, because a directory cannot be renamed onto one that is not
    // empty.
    if (auto status = removeExisting(destination); !status) return fail(status.error());
    if (auto status = preparation.files().rename(copy, destination); !status) return fail(status.error());
    // The copy has moved out by now, so this clears only what is left around it.
    removeTree(workFolder);
    // Without a record the next start makes the copy again; this one is whole either way.
    if (const auto copyListing = folderListing(destination))
        (void)writeFileAtomically(preparation.files(), cachePath, encodeCacheRecord({currentFingerprint, sha256Hex(*copyListing)}));
    return destination;
}

}  // namespace

// The map is a static local, so the reference that a Preparation keeps to it stays valid.
const KnownDigests& builtInDigests() {
    // The upstream files' digests are not part of this source; without them the gated patches stay inert.
    static const KnownDigests digests;
    return digests;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hexOf(digest, sizeof digest);
}

// Hashes each input by itself and then hashes the four 32-byte digests together, 128 bytes in all.
// Joining the raw inputs instead would let bytes shift from one to the next without changing the
// result. Raising the revision alone is enough to make earlier records stale.
std::string fingerprint(std::string_view package, std::string_view manifestJSON, std::string_view script, int revision) {
    const std::string revisionText = std::to_string(revision);
    std::string digests;
    for (const std::string_view input : {package, manifestJSON, script, std::string_view(revisionText)}) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
        digests.append(reinterpret_cast<const char*>(digest), sizeof digest);
    }
    return sha256Hex(digests);
}

Result<std::string> readFile(const std::string& path, std::uint64_t limit) {
    // A link as the last path component makes open fail with ELOOP, which is reported as an
    // invalid package. Without the non-blocking flag, opening a FIFO that has no writer would
    // hang.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) return invalidPackage(kOversizedResource);
        return failure("Cannot open \"" + path + "\": " + std::strerror(errno), errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The checks use the open descriptor, so they concern the same file that is read next, even if
    // the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failure("Cannot read \"" + path + "\": " + std::strerror(errno), errno);
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) return invalidPackage(kOversizedResource);
    // The limit is passed on because the file may grow after the size check; that case comes back
    // as EFBIG and gets the same message as a file that was too large from the start.
    auto bytes = readAllFromDescriptor(fd, path, limit, static_cast<std::size_t>(info.st_size));
    if (!bytes) {
        if (bytes.error().code == EFBIG) return invalidPackage(kOversizedResource);
        return bytes.error();
    }
    return bytes;
}

// The manifest is passed in by the caller and not read from the package here; the routes edit a
// copy of it, and the fingerprint covers it as given.
Result<std::string> preparePackage(const std::string& packagePath, const json& manifest, const PreparationOptions& options) {
    if (options.cancelled && options.cancelled->load()) return cancelledError();
    if (!manifest.is_object()) return invalidPackage("The extension manifest is invalid.");
    auto extension = pathExtension(packagePath);
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes from 0x80 up.
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names ending in ".ZIP" count too after the lowering; everything else is handled as a folder.
    if (extension == "zip") return prepareArchive(packagePath, manifest, options);
    return prepareFolder(packagePath, manifest, options);
}

}  // namespace quenmar::BrowserExtensionCompatibility
