#pragma once
// Strict reader and rewriter of extension ZIP archives. Nothing is unpacked to disk: only the central
// directory is held, resources are read one at a time by position, and a rewrite keeps every existing local
// entry byte for byte, appends the new resources as stored entries and writes a new central directory.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extensions/ZIPArchiveSource.h"
#include "foundation/Result.h"

namespace quenmar {

class ExtensionZIPOverlay {
public:
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t size() const { return end - begin; }
    };

    struct Entry {
        std::string name;  // as stored, a folder entry keeps its trailing "/"
        Span central;      // central record: signature to the end of name, extra field and comment
        Span local;        // local header to the end of the compressed data (no data descriptor)
        std::size_t dataBegin = 0;  // where the compressed data starts, after the local header
    };

    struct Directory {
        std::shared_ptr<const ZIPArchiveSource> source;  // the archive; offsets are relative to its start
        // The archive's bytes from the central directory to its end, the only part held in memory.
        std::shared_ptr<const std::string> tail;
        std::size_t endRecordOffset = 0;
        std::size_t centralDirectoryOffset = 0;
        std::vector<Entry> entries;  // central-directory order
        std::unordered_map<std::string, std::size_t> index;  // stored name -> position in entries
        std::unordered_set<std::string> normalizedNames;
    };

    static constexpr std::size_t kMaximumArchiveSize = 134'217'728;
    static constexpr std::size_t kMaximumEntries = 20'000;
    static constexpr std::int64_t kMaximumResourceSize = 268'435'456;
    static constexpr std::size_t kMaximumResultSize = 268'435'456;

    ExtensionZIPOverlay() = delete;

    static Result<Directory> directory(std::string archive);
    static Result<Directory> directory(std::shared_ptr<const std::string> archive);
    static Result<Directory> directory(std::shared_ptr<const ZIPArchiveSource> archive);
    // Reads the archive file by position while it is in use; nothing but its central directory is held.
    static Result<Directory> openFile(const std::string& path);
    // Nothing when no entry has exactly that stored name.
    static Result<std::optional<std::string>> resource(const std::string& name, const Directory& directory, std::int64_t limit);
    static Result<std::string> rewrite(const Directory& directory, const std::map<std::string, std::string>& replacing);
    static Result<std::string> normalizedPath(const std::string& name);

    // "The extension ZIP archive is invalid: " + reason.
    static Error failure(const std::string& reason);
};

}  // namespace quenmar
