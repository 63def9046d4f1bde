#pragma once
// Derives the package that the extension runtime loads from an installed extension: the installed
// package with a rewritten manifest, the compatibility scripts and patches of a few known extensions.
// A ZIP package yields "runtime.zip" (with its cache record "runtime-cache.json"), an unpacked folder
// yields the folder "runtime-resources"; both lie beside the installed package, which is never changed.
//
// Everything here is plain synchronous file work without any toolkit: callers run it on the extension
// file worker, never on the main thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar {

class FileOperations;

namespace BrowserExtensionCompatibility {

inline constexpr const char* kRuntimeArchiveName = "runtime.zip";
inline constexpr const char* kRuntimeCacheName = "runtime-cache.json";
inline constexpr const char* kRuntimeFolderName = "runtime-resources";
// The cache record of "runtime-resources", whose archive digest stands for the copy's file list.
inline constexpr const char* kRuntimeFolderCacheName = "runtime-resources-cache.json";
inline constexpr int kPreparationRevision = 18;

// Expected SHA-256 digests (64 lower-case hex digits) of the known upstream files that gated patches
// recognise, keyed by the patched file's role ("passwords.contentScript", "passwords.styleSheet",
// "passwords.completionList", "passwords.pagePopup", "passwords.background", "onePassword.worker",
// "startupTest.worker"). A role without a digest leaves its patch unapplied.
using KnownDigests = std::map<std::string, std::string>;
// The built-in table.
const KnownDigests& builtInDigests();

struct PreparationOptions {
    // Checked at fixed points; once set, the preparation ends with ExtensionFailureCode::cancelled.
    const std::atomic<bool>* cancelled = nullptr;
    // nullptr: the real file system.
    FileOperations* files = nullptr;
    // nullptr: builtInDigests().
    const KnownDigests* digests = nullptr;
};

// The cache record of a prepared ZIP package, stored in "runtime-cache.json".
struct PreparedArchive {
    std::string fingerprint;    // 64 lower-case hex digits over the preparation's input
    std::string archiveDigest;  // SHA-256 of "runtime.zip" as written
};

// Prepares the installed package at packagePath (".../extension.zip" or ".../resources") with its
// manifest (a JSON object) and returns the path of "runtime.zip" or "runtime-resources" in the same
// folder. A package whose cache record still matches is returned without rewriting anything: for a ZIP
// package the record holds the archive's digest, for a folder the digest of both folders' file lists
// (names, sizes, modification times), so an edit of either makes a new copy.
Result<std::string> preparePackage(const std::string& packagePath, const nlohmann::json& manifest,
                                   const PreparationOptions& options = PreparationOptions());

// SHA-256 of each input, then SHA-256 over the four digests, as hex.
std::string fingerprint(std::string_view package, std::string_view manifestJSON, std::string_view script, int revision);
std::string sha256Hex(std::string_view bytes);

// A whole regular file (never through a symbolic link) of at most limit bytes; a larger one fails
// with "The extension resource exceeds its file size limit.".
Result<std::string> readFile(const std::string& path, std::uint64_t limit);

}  // namespace BrowserExtensionCompatibility
}  // namespace quenmar
