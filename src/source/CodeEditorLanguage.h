#pragma once
// The languages the source editor knows, and the choice of one for a page body.
#include <string_view>

namespace quenmar {

enum class CodeEditorLanguage { plain, html, xml, json, httpMessage };

struct CodeEditorLanguageDetection {
    // Never answers httpMessage: that one is only chosen by callers that know they hold a message.
    static CodeEditorLanguage detect(std::u16string_view text, bool assumesHTML);
};

inline CodeEditorLanguage detectCodeEditorLanguage(std::u16string_view text, bool assumesHTML) {
    return CodeEditorLanguageDetection::detect(text, assumesHTML);
}

}  // namespace quenmar
