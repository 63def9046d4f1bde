#include "source/CodeEditorText.h"

#include <cstring>

namespace quenmar {
namespace {

// Each NUL as U+FFFD: one UTF-16 unit for one, so offsets stay where the analysis puts them.
std::string withoutNUL(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\0') out.append("\xEF\xBF\xBD", 3);
        else out.push_back(c);
    }
    return out;
}

}  // namespace

CodeEditorText::CodeEditorText(std::string displayableUtf8)
    : utf8_(std::move(displayableUtf8)), offsets_(Utf16CharacterOffsets::ofValidUtf8(utf8_)) {}

CodeEditorText CodeEditorText::fromUtf8(std::string bytes) {
    // Printed pages are valid already: the copies below are for the rare page that is not.
    if (!isValidUtf8(bytes)) {
        std::string valid;
        valid.reserve(validUtf8Length(bytes));
        appendValidUtf8(bytes, valid);
        bytes = std::move(valid);
    }
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) bytes = withoutNUL(bytes);
    return CodeEditorText(std::move(bytes));
}

CodeEditorText CodeEditorText::fromUtf16(std::u16string_view units) {
    // The encoding makes lone surrogates U+FFFD.
    return fromUtf8(utf16ToUtf8(units));
}

}  // namespace quenmar
