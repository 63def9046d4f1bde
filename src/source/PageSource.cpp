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
    source.headers = utf8ToUtf16(headersText);
    if (isBracketedJSON(bodyBytes)) {
        source.bodyLanguage = CodeEditorLanguage::json;
        source.body = JSONSourceFormatter::formatOwnedUtf8(std::move(bodyBytes), u"  ");
        return source;
    }
    std::u16string received = utf8ToUtf16(bodyBytes);
    std::string().swap(bodyBytes);
    source.bodyLanguage = CodeEditorLanguageDetection::detect(received, !bodyWithoutHTML);
    switch (source.bodyLanguage) {
        case CodeEditorLanguage::json: source.body = JSONSourceFormatter::format(received, u"  "); break;
        case CodeEditorLanguage::html: source.body = HTMLSourceFormatter::format(received, true, u"  "); break;
        case CodeEditorLanguage::xml: source.body = HTMLSourceFormatter::format(received, false, u"  "); break;
        default: source.body = std::move(received); break;
    }
    return source;
}

}  // namespace quenmar
