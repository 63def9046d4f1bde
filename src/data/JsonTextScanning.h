#pragma once
// Byte scanning shared by the stored-item writer and reader: both spend most of their time passing over
// plain text, so they look at eight bytes at a time.
#include <bit>
#include <cstdint>
#include <cstring>

namespace quenmar::json_text {

static_assert(std::endian::native == std::endian::little, "the word scan takes the first byte from the low end");

// The first byte at or after p that is not printable ASCII, or is a quote or a backslash; end if none.
inline const char* skipPlainAscii(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        // A flag in every byte below 0x20, equal to a quote or backslash, or with its high bit set. Borrows may
        // flag bytes after a real hit, never before it, so the lowest flag is exact.
        const std::uint64_t special = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | word;
        const std::uint64_t flags = special & highs;
        if (flags) return p + std::countr_zero(flags) / 8;
        p += 8;
    }
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return p;
        ++p;
    }
    return end;
}

// The length of the well-formed UTF-8 sequence of a non-ASCII character at p (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when the bytes there are not one.
inline int utf8SequenceLength(const char* p, const char* end) {
    const auto at = [&](int i) { return static_cast<unsigned char>(p[i]); };
    const auto available = end - p;
    const unsigned char lead = at(0);
    const auto trail = [&](int i, unsigned char low = 0x80, unsigned char high = 0xBF) { return at(i) >= low && at(i) <= high; };
    if (lead >= 0xC2 && lead <= 0xDF) return available >= 2 && trail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3) return 0;
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return trail(1, low, high) && trail(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4) return 0;
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return trail(1, low, high) && trail(2) && trail(3) ? 4 : 0;
    }
    return 0;
}

}  // namespace quenmar::json_text
