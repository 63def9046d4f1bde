#pragma once
// Outside text (a program path, a name from a manifest) shown inside the browser's own sentences:
// on one line, with nothing that could pass for the surrounding text's lines or direction.
#include <string>
#include <string_view>

namespace quenmar {

// Line breaks, tabs and other control and format characters (bidirectional overrides included) become
// escapes: "\n", "\r", "\t", "\xNN", "\u{NNNN}"; a backslash becomes "\\" so an escape cannot be faked;
// bytes that are not UTF-8 become "\xNN". Everything else stays as it is.
std::string singleLineVisibleText(std::string_view text);

}  // namespace quenmar
