#pragma once
// Strict in-memory reader and rewriter of extension ZIP archives. Nothing is unpacked to disk: resources
// are read one at a time, and a rewrite keeps every existing local entry byte for byte, appends the new
// resources as stored entries and writes a new central directory.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    };

    struct Directory {
        std::shared_ptr<const std::string> data;  // the archive bytes; offsets are relative to its start
        std::size_t endRecordOffset = 0;
        std::size_t centralDirectoryOffset = 0;
        std::vector<Entry> entries;  // central-directory order
        std::set<std::string> names;
        std::set<std::string> normalizedNames;
    };

    static constexpr std::size_t kMaximumArchiveSize = 134'217'728;
    static constexpr std::size_t kMaximumEntries = 20'000;
    static constexpr std::int64_t kMaximumResourceSize = 268'435'456;
    static constexpr std::size_t kMaximumResultSize = 268'435'456;

    ExtensionZIPOverlay() = delete;

    static Result<Directory> directory(std::string archive);
    static Result<Directory> directory(std::shared_ptr<const std::string> archive);
    // Nothing when no entry has exactly that stored name.
    static Result<std::optional<std::string>> resource(const std::string& name, const Directory& directory, std::int64_t limit);
    static Result<std::string> rewrite(const Directory& directory, const std::map<std::string, std::string>& replacing);
    static Result<std::string> normalizedPath(const std::string& name);

    // "The extension ZIP archive is invalid: " + reason.
    static Error failure(const std::string& reason);
};

}  // namespace quenmar
