#include "source/JSONSourceFormatter.h"

#include <algorithm>

namespace quenmar {
namespace {

bool isWhitespace(char16_t u) { return u == 9 || u == 10 || u == 13 || u == 32; }

}  // namespace

std::u16string JSONSourceFormatter::format(std::u16string_view source, std::u16string_view indent) {
    std::u16string out;
    out.reserve(source.size() + source.size() / 4);
    long depth = 0;
    auto newlineAndIndent = [&] {
        out.push_back(u'\n');
        for (long k = 0; k < std::min(depth, kSourceFormatterMaxIndentDepth); ++k) out.append(indent);
    };
    const std::size_t n = source.size();
    std::size_t i = 0;
    while (i < n) {
        char16_t u = source[i];
        if (u == '"') {
            std::size_t j = i + 1;
            while (j < n && source[j] != '"') j += (source[j] == '\\') ? 2 : 1;
            std::size_t stop = j < n ? j + 1 : n;
            out.append(source.substr(i, stop - i));
            i = stop;
        } else if (isWhitespace(u)) {
            ++i;
        } else if (u == '{' || u == '[') {
            out.push_back(u);
            char16_t closer = u == '{' ? u'}' : u']';
            std::size_t j = i + 1;
            while (j < n && isWhitespace(source[j])) ++j;
            if (j < n && source[j] == closer) {
                out.push_back(closer);
                i = j + 1;
            } else {
                ++depth;
                newlineAndIndent();
                i = j;
            }
        } else if (u == '}' || u == ']') {
            --depth;
            newlineAndIndent();
            out.push_back(u);
            ++i;
        } else if (u == ',') {
            out.push_back(u);
            newlineAndIndent();
            ++i;
        } else if (u == ':') {
            out.append(u": ");
            ++i;
        } else {
            out.push_back(u);
            ++i;
        }
    }
    return out;
}

}  // namespace quenmar
