#pragma once
// A text as the source editor shows it: UTF-8, what a GTK text buffer takes, with what no buffer can
// hold (invalid sequences, NUL) replaced by U+FFFD, and where its characters fall in UTF-16 units, which
// the analysis counts. Made off the main thread: a printed page can be 100 MB, and a UTF-16 copy of it
// would take twice that.
#include <cstdint>
#include <string>
#include <string_view>

#include "source/SourceText.h"

namespace quenmar {

class CodeEditorText {
public:
    CodeEditorText() = default;
    static CodeEditorText fromUtf8(std::string bytes);
    static CodeEditorText fromUtf16(std::u16string_view units);

    const std::string& utf8() const { return utf8_; }
    const Utf16CharacterOffsets& offsets() const { return offsets_; }
    std::int64_t utf16Length() const { return offsets_.utf16Length(); }
    // A decoded copy, for the analysis of texts small enough to analyse.
    std::u16string utf16() const { return utf8ToUtf16(utf8_); }

private:
    explicit CodeEditorText(std::string displayableUtf8);

    std::string utf8_;
    Utf16CharacterOffsets offsets_;
};

}  // namespace quenmar
