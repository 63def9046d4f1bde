#pragma once
// Turns a page's response into the texts the source view shows: the body detected and re-indented,
// the headers as plain text, each ready for the editor's text buffer.
#include <string>
#include <string_view>

#include "source/CodeEditorLanguage.h"
#include "source/CodeEditorText.h"

namespace quenmar {

struct PageSource {
    CodeEditorText body;
    CodeEditorLanguage bodyLanguage = CodeEditorLanguage::plain;
    CodeEditorText headers;

    // `bodyWithoutHTML` is set when the response is known not to be HTML (its content type says so). The
    // bytes are taken over and let go as soon as the text no longer needs them: pages can be 100 MB.
    static PageSource prepare(std::string bodyBytes, std::string_view headersText, bool bodyWithoutHTML);
};

}  // namespace quenmar
