#pragma once
// Text conversions for the source view: pages arrive as bytes (UTF-8 or not), the analysis counts UTF-16
// units, and GTK counts characters (code points).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenmar {

// Invalid UTF-8 sequences become U+FFFD, so any byte string can be shown.
std::u16string utf8ToUtf16(std::string_view bytes);
// The same decoding, appended to `out`; the number of units it would append. Splitting the bytes before
// an ASCII byte changes nothing: an invalid sequence never swallows one.
void appendUtf8AsUtf16(std::string_view bytes, std::u16string& out);
std::size_t utf16LengthOfUtf8(std::string_view bytes);
// The same text as utf16ToUtf8(utf8ToUtf16(bytes)) without the UTF-16 copy: valid sequences are copied,
// each invalid one becomes U+FFFD as the decoding above makes it. Splitting before an ASCII byte changes
// nothing here either.
void appendValidUtf8(std::string_view bytes, std::string& out);
std::size_t validUtf8Length(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);
// Lone surrogates become U+FFFD (one unit for one character, so offsets stay aligned).
std::string utf16ToUtf8(std::u16string_view units);
// Replaces what a GTK text buffer cannot hold (NUL, lone surrogates) by U+FFFD, unit for unit.
void makeDisplayable(std::u16string& units);

// Converts between UTF-16 offsets and character offsets of one text. Only surrogate pairs make the two
// differ, so it keeps their positions and answers each question with a binary search.
class Utf16CharacterOffsets {
public:
    Utf16CharacterOffsets() = default;
    explicit Utf16CharacterOffsets(std::u16string_view units);
    // The same from the text's UTF-8 bytes, which must be valid.
    static Utf16CharacterOffsets ofValidUtf8(std::string_view bytes);

    std::int64_t utf16Length() const { return utf16Length_; }
    std::int64_t characterLength() const { return utf16Length_ - static_cast<std::int64_t>(pairStarts_.size()); }
    // An offset between the two units of a pair maps to the character of that pair.
    std::int64_t characterOffset(std::int64_t utf16Offset) const;
    std::int64_t utf16Offset(std::int64_t characterOffset) const;

private:
    std::int64_t utf16Length_ = 0;
    std::vector<std::int64_t> pairStarts_;
};

}  // namespace quenmar
