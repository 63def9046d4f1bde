#pragma once
// Re-indents JSON for reading. Total: never fails, never validates, copies strings unchanged.
#include <string>
#include <string_view>

namespace quenmar {

// Indentation stops growing at this depth: deeper nesting would otherwise make the output grow with the
// square of the input (a few hundred kilobytes of "[" would print as gigabytes).
inline constexpr long kSourceFormatterMaxIndentDepth = 32;

struct JSONSourceFormatter {
    static std::u16string format(std::u16string_view source, std::u16string_view indent = u"  ");
    // The same text from UTF-8 bytes (invalid sequences become U+FFFD), without a decoded copy of the input.
    static std::u16string formatUtf8(std::string_view source, std::u16string_view indent = u"  ");
    // The same, handing the memory of the bytes already printed back to the system as it goes: the text
    // takes twice the bytes' size, so holding all the bytes to the end would need three times it.
    static std::u16string formatOwnedUtf8(std::string source, std::u16string_view indent = u"  ");
    // The same text encoded as UTF-8, what a text widget takes, at about the input's size: the printed
    // text in UTF-16 alone takes twice it, and its encoding a third copy.
    static std::string formatOwnedUtf8ToUtf8(std::string source, std::u16string_view indent = u"  ");
};

}  // namespace quenmar
