#include "source/JSONSourceFormatter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "source/SourceText.h"

namespace quenmar {
namespace {

bool isWhitespace(char16_t u) { return u == 9 || u == 10 || u == 13 || u == 32; }
bool endsPlainRun(char16_t u) { return u == '"' || isWhitespace(u) || u == '{' || u == '[' || u == '}' || u == ']' || u == ',' || u == ':'; }

// Every structural character is ASCII, so the printer walks UTF-16 units and UTF-8 bytes alike; `sink`
// takes single units, indents and runs of the input copied as they stand.
template <typename Char, typename Sink>
void print(std::basic_string_view<Char> source, std::u16string_view indent, Sink& sink) {
    long depth = 0;
    auto newlineAndIndent = [&] {
        sink.unit(u'\n');
        for (long k = 0; k < std::min(depth, kSourceFormatterMaxIndentDepth); ++k) sink.units(indent);
    };
    auto at = [&](std::size_t k) { return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(source[k])); };
    const std::size_t n = source.size();
    std::size_t i = 0;
    while (i < n) {
        char16_t u = at(i);
        if (u == '"') {
            std::size_t j = i + 1;
            while (j < n && at(j) != '"') j += (at(j) == '\\') ? 2 : 1;
            std::size_t stop = j < n ? j + 1 : n;
            sink.copy(source.substr(i, stop - i));
            i = stop;
        } else if (isWhitespace(u)) {
            ++i;
        } else if (u == '{' || u == '[') {
            sink.unit(u);
            char16_t closer = u == '{' ? u'}' : u']';
            std::size_t j = i + 1;
            while (j < n && isWhitespace(at(j))) ++j;
            if (j < n && at(j) == closer) {
                sink.unit(closer);
                i = j + 1;
            } else {
                ++depth;
                newlineAndIndent();
                i = j;
            }
        } else if (u == '}' || u == ']') {
            --depth;
            newlineAndIndent();
            sink.unit(u);
            ++i;
        } else if (u == ',') {
            sink.unit(u);
            newlineAndIndent();
            ++i;
        } else if (u == ':') {
            sink.units(u": ");
            ++i;
        } else {
            std::size_t j = i + 1;
            while (j < n && !endsPlainRun(at(j))) ++j;
            sink.copy(source.substr(i, j - i));
            i = j;
        }
        sink.consumed(i);
    }
}

struct Appender {
    std::u16string& out;
    void unit(char16_t u) { out.push_back(u); }
    void units(std::u16string_view text) { out.append(text); }
    void copy(std::u16string_view text) { out.append(text); }
    void copy(std::string_view bytes) { appendUtf8AsUtf16(bytes, out); }
    void consumed(std::size_t) {}
};

// Appends like Appender and gives the whole pages of `source` that lie before the printed position back
// to the system, a megabyte at a time. The bytes are owned and never read again there.
struct ReleasingAppender : Appender {
    std::string& source;
    std::size_t released = 0;
    static constexpr std::size_t kStep = 1 << 20;

    void consumed(std::size_t offset) {
        if (offset < released + kStep) return;
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto base = reinterpret_cast<std::uintptr_t>(source.data());
        const std::uintptr_t start = (base + released + page - 1) / page * page;
        const std::uintptr_t end = (base + offset) / page * page;
        if (end <= start) return;
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        released = end - base;
    }
};

struct Counter {
    std::size_t length = 0;
    void unit(char16_t) { ++length; }
    void units(std::u16string_view text) { length += text.size(); }
    void copy(std::string_view bytes) { length += utf16LengthOfUtf8(bytes); }
    void consumed(std::size_t) {}
};

}  // namespace

std::u16string JSONSourceFormatter::format(std::u16string_view source, std::u16string_view indent) {
    std::u16string out;
    out.reserve(source.size() + source.size() / 4);
    Appender appender{out};
    print(source, indent, appender);
    return out;
}

std::u16string JSONSourceFormatter::formatUtf8(std::string_view source, std::u16string_view indent) {
    // Measured first, so the text is allocated once at its size: pages can be hundreds of megabytes.
    Counter counter;
    print(source, indent, counter);
    std::u16string out;
    out.reserve(counter.length);
    Appender appender{out};
    print(source, indent, appender);
    return out;
}

std::u16string JSONSourceFormatter::formatOwnedUtf8(std::string source, std::u16string_view indent) {
    Counter counter;
    print(std::string_view(source), indent, counter);
    std::u16string out;
    out.reserve(counter.length);
    ReleasingAppender appender{{out}, source};
    print(std::string_view(source), indent, appender);
    return out;
}

}  // namespace quenmar
