#pragma once
// Re-indents JSON for reading. Total: never fails, never validates, copies strings unchanged.
#include <string>
#include <string_view>

namespace quenmar {

struct JSONSourceFormatter {
    static std::u16string format(std::u16string_view source, std::u16string_view indent = u"  ");
};

}  // namespace quenmar
