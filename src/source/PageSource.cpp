#include "source/PageSource.h"

#include "source/HTMLSourceFormatter.h"
#include "source/JSONSourceFormatter.h"
#include "source/SourceText.h"

namespace quenmar {
namespace {

// Whether the bytes open and close as a JSON object or array, past ASCII white space: such a body is
// JSON whatever else it holds, and is printed straight from its bytes, without a decoded copy.
bool isBracketedJSON(std::string_view bytes) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t start = 0, end = bytes.size();
    while (start < end && isSpace(bytes[start])) ++start;
    while (end > start && isSpace(bytes[end - 1])) --end;
    if (end - start < 2) return false;
    const char first = bytes[start], last = bytes[end - 1];
    return (first == '{' && last == '}') || (first == '[' && last == ']');
}

}  // namespace

PageSource PageSource::prepare(std::string bodyBytes, std::string_view headersText, bool bodyWithoutHTML) {
    PageSource source;
    source.headers = CodeEditorText::fromUtf8(std::string(headersText));
    if (isBracketedJSON(bodyBytes)) {
        // Printed straight to the UTF-8 the text buffer takes: the text in UTF-16 would take twice it.
        source.bodyLanguage = CodeEditorLanguage::json;
        source.body = CodeEditorText::fromUtf8(JSONSourceFormatter::formatOwnedUtf8ToUtf8(std::move(bodyBytes), u"  "));
        return source;
    }
    std::u16string received = utf8ToUtf16(bodyBytes);
    std::string().swap(bodyBytes);
    source.bodyLanguage = CodeEditorLanguageDetection::detect(received, !bodyWithoutHTML);
    std::u16string printed;
    switch (source.bodyLanguage) {
        case CodeEditorLanguage::json: printed = JSONSourceFormatter::format(received, u"  "); break;
        case CodeEditorLanguage::html: printed = HTMLSourceFormatter::format(received, true, u"  "); break;
        case CodeEditorLanguage::xml: printed = HTMLSourceFormatter::format(received, false, u"  "); break;
        default: printed = std::move(received); break;
    }
    std::u16string().swap(received);
    source.body = CodeEditorText::fromUtf16(printed);
    return source;
}

}  // namespace quenmar
