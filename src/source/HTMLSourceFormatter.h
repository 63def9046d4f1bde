#pragma once
// Re-indents HTML or XML for reading. Total: never fails, never validates, decodes nothing; text and
// attributes are copied as they are, only whitespace between constructs changes.
#include <string>
#include <string_view>

namespace quenmar {

struct HTMLSourceFormatter {
    static std::u16string format(std::u16string_view source, bool isHTML, std::u16string_view indent = u"  ");
};

}  // namespace quenmar
