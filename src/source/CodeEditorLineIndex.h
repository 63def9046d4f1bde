#pragma once
// Start offsets of the editor text's lines, scanned lazily and dropped only from the line of an edit on.
// Line breaks follow the analysis: LF, CR, and CR LF counted once.
#include <cstdint>
#include <string_view>
#include <vector>

namespace quenmar {

class CodeEditorLineIndex {
public:
    void scan(std::u16string_view text);
    // The same positions (UTF-16 units) from UTF-8 bytes. The whole text, once after each invalidate():
    // the editor replaces its text, it never edits it.
    void scan(std::string_view utf8);
    void invalidate(std::int64_t fromOffset);
    // Zero-based line holding the offset.
    std::int64_t lineIndex(std::int64_t offset) const;

    const std::vector<std::int64_t>& starts() const { return starts_; }
    std::int64_t lineCount() const { return static_cast<std::int64_t>(starts_.size()); }
    std::int64_t scannedUpTo() const { return scannedUpTo_; }

private:
    std::vector<std::int64_t> starts_{0};
    std::int64_t scannedUpTo_ = 0;
    bool needsScan_ = true;
};

}  // namespace quenmar
