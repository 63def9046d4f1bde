/*
 * Picks a language from the outer characters of a text without parsing it. Whitespace is trimmed
 * first, then the tests run in a fixed order: JSON brackets, the caller's HTML assumption, and
 * last the opening markup.
 */
#include "source/CodeEditorLanguage.h"

#include <glib.h>

#include "source/SourceCharacters.h"

namespace quenmar {
namespace {

using namespace source_characters;

bool isTrimmable(char16_t unit) {
    // Surrogates are never whitespace; every other unit is its own code point.
    if (unit >= 0xD800 && unit <= 0xDFFF) return false;
    // U+0085 is a control character, which g_unichar_isspace does not count as space, so it is
    // tested separately.
    return g_unichar_isspace(unit) || unit == 0x85;
}


// Only the text is lower-cased, so the prefix must already be in lower case.
bool startsWithIgnoringASCIICase(std::u16string_view text, std::u16string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (asciiLower(text[i]) != lowerPrefix[i]) return false;
    }
    return true;
}

}  // namespace

CodeEditorLanguage CodeEditorLanguageDetection::detect(std::u16string_view text, bool assumesHTML) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isTrimmable(text[start])) ++start;
    while (end > start && isTrimmable(text[end - 1])) --end;
    std::u16string_view trimmed = text.substr(start, end - start);
    if (!trimmed.empty()) {
        char16_t first = trimmed.front();
        char16_t last = trimmed.back();
        // This comes before assumesHTML, so "{...}" is JSON even when HTML was assumed. A lone "{"
        // fails, being both first and last.
        if ((first == u'{' && last == u'}') || (first == u'[' && last == u']')) return CodeEditorLanguage::json;
    }
    if (assumesHTML) return CodeEditorLanguage::html;
    if (trimmed.empty() || trimmed.front() != u'<') return CodeEditorLanguage::plain;
    // Sixteen units are enough for the longer prefix, which has 14.
    std::u16string_view head = trimmed.substr(0, 16);
    if (startsWithIgnoringASCIICase(head, u"<!doctype html") || startsWithIgnoringASCIICase(head, u"<html")) {
        return CodeEditorLanguage::html;
    }
    return CodeEditorLanguage::xml;
}

}  // namespace quenmar
