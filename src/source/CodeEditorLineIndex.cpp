#include "source/CodeEditorLineIndex.h"

#include <algorithm>

namespace quenmar {

std::int64_t CodeEditorLineIndex::lineIndex(std::int64_t offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return std::max<std::int64_t>(it - starts_.begin() - 1, 0);
}

void CodeEditorLineIndex::invalidate(std::int64_t fromOffset) {
    std::int64_t line = lineIndex(std::max<std::int64_t>(fromOffset, 0));
    starts_.resize(static_cast<std::size_t>(line) + 1);
    scannedUpTo_ = starts_[line];
    needsScan_ = true;
}

void CodeEditorLineIndex::scan(std::u16string_view text) {
    const auto length = static_cast<std::int64_t>(text.size());
    if (!needsScan_ && scannedUpTo_ >= length) return;
    if (length < scannedUpTo_) {
        starts_.assign(1, 0);
        scannedUpTo_ = 0;
    }
    // Resume at the start of the last known line: a CR that ended the scanned part may pair with an LF
    // that arrived since, and starts past the last one are unknown.
    std::int64_t from = std::min(scannedUpTo_, starts_.back());
    if (from > 0 && text[from - 1] == '\r') {
        starts_.pop_back();
        from -= 1;
    }
    for (std::int64_t p = from; p < length; ++p) {
        char16_t u = text[p];
        if (u == '\n' || (u == '\r' && (p + 1 == length || text[p + 1] != '\n'))) starts_.push_back(p + 1);
    }
    scannedUpTo_ = length;
    needsScan_ = false;
}

void CodeEditorLineIndex::scan(std::string_view utf8) {
    if (!needsScan_) return;
    starts_.assign(1, 0);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::int64_t unit = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = s[i];
        if (b == '\n' || (b == '\r' && (i + 1 == n || s[i + 1] != '\n'))) starts_.push_back(unit + 1);
        // A sequence counts at its lead byte: two units for a four-byte one, which UTF-16 writes as a pair.
        if ((b & 0xC0) != 0x80) unit += b >= 0xF0 ? 2 : 1;
    }
    scannedUpTo_ = unit;
    needsScan_ = false;
}

}  // namespace quenmar
