#include "source/PageSource.h"

#include "source/HTMLSourceFormatter.h"
#include "source/JSONSourceFormatter.h"
#include "source/SourceText.h"

namespace quenmar {

PageSource PageSource::prepare(std::string_view bodyBytes, std::string_view headersText, bool bodyWithoutHTML) {
    PageSource source;
    std::u16string received = utf8ToUtf16(bodyBytes);
    source.bodyLanguage = CodeEditorLanguageDetection::detect(received, !bodyWithoutHTML);
    switch (source.bodyLanguage) {
        case CodeEditorLanguage::json: source.body = JSONSourceFormatter::format(received, u"  "); break;
        case CodeEditorLanguage::html: source.body = HTMLSourceFormatter::format(received, true, u"  "); break;
        case CodeEditorLanguage::xml: source.body = HTMLSourceFormatter::format(received, false, u"  "); break;
        default: source.body = std::move(received); break;
    }
    source.headers = utf8ToUtf16(headersText);
    return source;
}

}  // namespace quenmar
