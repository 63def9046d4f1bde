/*
 * Converts page text between UTF-8 and UTF-16, turning malformed input into U+FFFD, and maps
 * offsets between UTF-16 units and code points. Decoding goes through decodeUtf8, while the
 * functions that stay in UTF-8 go through scanUtf8 and sequenceEnd. Both paths have to split
 * malformed bytes the same way, or text copied as UTF-8 would differ from text decoded to UTF-16
 * and offsets taken from one would miss in the other. Utf16CharacterOffsets stores only where
 * surrogate pairs start and derives the rest by counting the pairs before an offset.
 */
#include "source/SourceText.h"

#include <algorithm>
#include <cstring>

namespace quenmar {
namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr char16_t kReplacement = 0xFFFD;

// Writes one code point in the shortest form that holds it: U+20AC falls below 0x10000 and gives
// E2 82 AC. Surrogate values are not checked for here, so the caller has to replace lone ones
// first, as utf16ToUtf8 does.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

namespace {

// Decodes UTF-8, handing each UTF-16 unit to `emit`; an ASCII byte always stands for itself.
template <typename Emit>
void decodeUtf8(std::string_view bytes, Emit&& emit) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs this many bytes. E0 80 AF decodes to 0x2F, below
        // 0x800, and is rejected as an overlong form.
        char32_t minimum = 0;
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1F; minimum = 0x80; }
        else if (b >= 0xE0 && b <= 0xEF) { extra = 2; c = b & 0x0F; minimum = 0x800; }
        else if (b >= 0xF0 && b <= 0xF4) { extra = 3; c = b & 0x07; minimum = 0x10000; }
        else { emit(kReplacement); ++i; continue; }
        std::size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // Stops on the offending byte without consuming it: E2 82 41 gives one U+FFFD for the
            // first two bytes, and 41 is then read as a letter.
            if (j >= n || (s[j] & 0xC0) != 0x80) { valid = false; break; }
            c = (c << 6) | (s[j] & 0x3F);
        }
        if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // One replacement per maximal invalid prefix, then resume at the first byte that broke it.
            emit(kReplacement);
            i = std::max(j, i + 1);
            if (valid) i = j;
            continue;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair
            // D83D DE00.
            c -= 0x10000;
            emit(static_cast<char16_t>(0xD800 + (c >> 10)));
            emit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            emit(static_cast<char16_t>(c));
        }
        i = j;
    }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    // A sequence never gives more units than it has bytes, so this is enough room without
    // regrowing.
    out.reserve(bytes.size());
    appendUtf8AsUtf16(bytes, out);
    return out;
}

void appendUtf8AsUtf16(std::string_view bytes, std::u16string& out) {
    decodeUtf8(bytes, [&](char16_t unit) { out.push_back(unit); });
}

std::size_t utf16LengthOfUtf8(std::string_view bytes) {
    std::size_t length = 0;
    decodeUtf8(bytes, [&](char16_t) { ++length; });
    return length;
}

namespace {

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Where the sequence led by the non-ASCII byte at `i` ends, and whether it is valid, by the rules of
// decodeUtf8: an invalid one ends where it stopped being a sequence, never past an ASCII byte.
std::size_t sequenceEnd(const unsigned char* s, std::size_t i, std::size_t n, bool& valid) {
    // The ranges and limits here mirror decodeUtf8; a change to one has to be made in the other.
    const unsigned char b = s[i];
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1F; minimum = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { extra = 2; c = b & 0x0F; minimum = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { extra = 3; c = b & 0x07; minimum = 0x10000; }
    else { valid = false; return i + 1; }
    std::size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= n || (s[j] & 0xC0) != 0x80) {
            valid = false;
            return std::max(j, i + 1);
        }
        c = (c << 6) | (s[j] & 0x3F);
    }
    // A complete but overlong, surrogate or too large sequence is skipped whole, so ED A0 80
    // becomes one U+FFFD, not three.
    valid = c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    return j;
}

// Hands runs of valid bytes to `run` and each invalid sequence to `invalid`; ASCII is skipped eight
// bytes at a time, as most of a page is ASCII.
template <typename Run, typename Invalid>
void scanUtf8(std::string_view bytes, Run&& run, Invalid&& invalid) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Start of the valid bytes not yet handed over. Valid multi-byte sequences leave it alone, so
    // a wholly valid text arrives as one run.
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < n) {
        // Filled by memcpy since the bytes may not be aligned; the mask tests the top bit of all
        // eight at once, whatever the byte order.
        std::uint64_t word;
        while (i + 8 <= n && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ULL) == 0)) i += 8;
        while (i < n && s[i] < 0x80) ++i;
        if (i >= n) break;
        bool valid = true;
        const std::size_t next = sequenceEnd(s, i, n, valid);
        if (!valid) {
            run(bytes.substr(runStart, i - runStart));
            invalid();
            runStart = next;
        }
        i = next;
    }
    run(bytes.substr(runStart));
}

}  // namespace

void appendValidUtf8(std::string_view bytes, std::string& out) {
    scanUtf8(bytes, [&](std::string_view run) { out.append(run); }, [&] { out.append(kReplacementUtf8, 3); });
}

std::size_t validUtf8Length(std::string_view bytes) {
    std::size_t length = 0;
    scanUtf8(bytes, [&](std::string_view run) { length += run.size(); }, [&] { length += 3; });
    return length;
}

bool isValidUtf8(std::string_view bytes) {
    bool valid = true;
    scanUtf8(bytes, [](std::string_view) {}, [&] { valid = false; });
    return valid;
}

std::string utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() + units.size() / 4);
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Runs of ASCII, most of a page, are narrowed in one step rather than appended byte by byte.
        std::size_t asciiEnd = i;
        while (asciiEnd < units.size() && units[asciiEnd] < 0x80) ++asciiEnd;
        if (asciiEnd > i) {
            const std::size_t at = out.size();
            out.resize(at + (asciiEnd - i));
            std::transform(units.begin() + i, units.begin() + asciiEnd, out.begin() + at,
                           [](char16_t u) { return static_cast<char>(u); });
            i = asciiEnd;
            // At the end there is no unit left to read; otherwise the non-ASCII unit at i is
            // handled in this same pass.
            if (i == units.size()) break;
        }
        char16_t u = units[i];
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            appendUtf8(out, c);
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

void makeDisplayable(std::u16string& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u == 0) {
            units[i] = kReplacement;
        } else if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // Steps over the low half, which would otherwise be taken for a lone one and replaced
            // on the next pass.
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            units[i] = kReplacement;
        }
    }
}

Utf16CharacterOffsets::Utf16CharacterOffsets(std::u16string_view units)
    : utf16Length_(static_cast<std::int64_t>(units.size())) {
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
        if (isHighSurrogate(units[i]) && isLowSurrogate(units[i + 1])) {
            pairStarts_.push_back(static_cast<std::int64_t>(i));
            ++i;
        }
    }
}

// Reads each character's length from its lead byte alone, without checking what follows, hence the
// need for valid input: a truncated sequence would throw the counts off.
Utf16CharacterOffsets Utf16CharacterOffsets::ofValidUtf8(std::string_view bytes) {
    Utf16CharacterOffsets offsets;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Counted first: a text full of emoji has a pair every few bytes, and a list grown by doubling would
    // hold up to twice their room, and three times it while it moves.
    offsets.pairStarts_.reserve(static_cast<std::size_t>(std::count_if(s, s + n, [](unsigned char b) { return b >= 0xF0; })));
    std::int64_t units = 0;
    std::size_t i = 0;
    while (i < n) {
        std::uint64_t word;
        while (i + 8 <= n && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            units += 8;
        }
        if (i >= n) break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            i += 1;
            units += 1;
        } else if (b >= 0xF0) {
            // Only four-byte characters lie past U+FFFF and take two units; the position stored is
            // that of the first.
            offsets.pairStarts_.push_back(units);
            i += 4;
            units += 2;
        } else {
            i += b >= 0xE0 ? 3 : 2;
            units += 1;
        }
    }
    offsets.utf16Length_ = units;
    return offsets;
}

std::int64_t Utf16CharacterOffsets::characterOffset(std::int64_t utf16Offset) const {
    utf16Offset = std::clamp<std::int64_t>(utf16Offset, 0, utf16Length_);
    // k counts the pairs that start before the offset, each of which makes it one larger than the
    // character count. With one pair at 1, offset 3 gives 3 - 1 = 2.
    auto k = std::lower_bound(pairStarts_.begin(), pairStarts_.end(), utf16Offset) - pairStarts_.begin();
    // Offset 2 falls inside that pair, so the pair's own character, 1, is returned and only the
    // pairs before it are subtracted.
    if (k > 0 && pairStarts_[k - 1] + 1 == utf16Offset) return pairStarts_[k - 1] - (k - 1);
    return utf16Offset - k;
}

std::int64_t Utf16CharacterOffsets::utf16Offset(std::int64_t characterOffset) const {
    characterOffset = std::clamp<std::int64_t>(characterOffset, 0, characterLength());
    // Pair j sits at character pairStarts_[j] - j; these positions increase strictly.
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(pairStarts_.size());
    while (lo < hi) {
        std::int64_t mid = (lo + hi) / 2;
        if (pairStarts_[mid] - mid < characterOffset) lo = mid + 1; else hi = mid;
    }
    // lo is now the number of pairs before the character, each adding one unit: with a pair at 1,
    // character 2 becomes offset 3. The result never falls inside a pair.
    return characterOffset + lo;
}

}  // namespace quenmar
