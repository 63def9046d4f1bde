#include "source/JSONSourceFormatter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "source/SourceCharacters.h"
#include "source/SourceText.h"

namespace quenmar {
namespace {

using namespace source_characters;


// Structural characters and whitespace end a run of other characters (numbers, literals, stray text).
constexpr bool endsPlainRun(char16_t u) {
    return u == '"' || u == 9 || u == 10 || u == 13 || u == 32 || u == '{' || u == '[' || u == '}' || u == ']' ||
           u == ',' || u == ':';
}

// One past the closing quote of the string whose opening quote is at `open`, or the end when it has none.
std::size_t stringEnd(std::u16string_view source, std::size_t open) {
    std::size_t j = open + 1;
    while (j < source.size() && source[j] != '"') j += source[j] == '\\' ? 2 : 1;
    return std::min(j + 1, source.size());
}

// The same for bytes, a quote at a time: a quote is escaped exactly when an odd run of backslashes
// inside the string stands before it.
std::size_t stringEnd(std::string_view source, std::size_t open) {
    std::size_t from = open + 1;
    while (from < source.size()) {
        const void* found = std::memchr(source.data() + from, '"', source.size() - from);
        if (!found) break;
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - source.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > open + 1 && source[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote + 1;
        from = quote + 1;
    }
    return source.size();
}

// Every structural character is ASCII, so the printer walks UTF-16 units and UTF-8 bytes alike; `sink`
// takes single ASCII units, line breaks with their indentation, and runs of the input copied as they stand.
template <typename Char, typename Sink>
void print(std::basic_string_view<Char> source, Sink& sink) {
    long depth = 0;
    auto at = [&](std::size_t k) { return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(source[k])); };
    const std::size_t n = source.size();
    std::size_t i = 0;
    while (i < n) {
        const char16_t u = at(i);
        if (u == '"') {
            const std::size_t stop = stringEnd(source, i);
            sink.copy(source.substr(i, stop - i));
            i = stop;
        } else if (isWhitespace(u)) {
            ++i;
        } else if (u == '{' || u == '[') {
            sink.unit(u);
            const char16_t closer = u == '{' ? u'}' : u']';
            std::size_t j = i + 1;
            while (j < n && isWhitespace(at(j))) ++j;
            if (j < n && at(j) == closer) {
                sink.unit(closer);
                i = j + 1;
            } else {
                sink.newline(++depth);
                i = j;
            }
        } else if (u == '}' || u == ']') {
            sink.newline(--depth);
            sink.unit(u);
            ++i;
        } else if (u == ',') {
            sink.unit(u);
            sink.newline(depth);
            ++i;
        } else if (u == ':') {
            sink.unit(u':');
            sink.unit(u' ');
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

// A line feed followed by the deepest indentation written; a line at depth d takes a prefix of it.
template <typename Text>
class LineBreaks {
public:
    explicit LineBreaks(std::u16string_view indent) {
        std::u16string lines(1, u'\n');
        for (long k = 0; k < kSourceFormatterMaxIndentDepth; ++k) lines.append(indent);
        if constexpr (std::is_same_v<Text, std::string>) {
            lines_ = utf16ToUtf8(lines);
            unitSize_ = utf16ToUtf8(indent).size();
        } else {
            lines_ = std::move(lines);
            unitSize_ = indent.size();
        }
    }
    std::basic_string_view<typename Text::value_type> at(long depth) const {
        const auto levels = static_cast<std::size_t>(std::clamp(depth, 0L, kSourceFormatterMaxIndentDepth));
        return std::basic_string_view<typename Text::value_type>(lines_).substr(0, 1 + levels * unitSize_);
    }

private:
    Text lines_;
    std::size_t unitSize_ = 0;
};

// Appends the printed text to `out`, in UTF-16 or in UTF-8.
template <typename Text>
struct Appender {
    Text& out;
    const LineBreaks<Text>& lineBreaks;

    void unit(char16_t u) { out.push_back(static_cast<typename Text::value_type>(u)); }
    void newline(long depth) { out.append(lineBreaks.at(depth)); }
    void copy(std::u16string_view text) { out.append(text); }
    void copy(std::string_view bytes) {
        if constexpr (std::is_same_v<Text, std::string>) appendValidUtf8(bytes, out);
        else appendUtf8AsUtf16(bytes, out);
    }
    void consumed(std::size_t) {}
};

// Measures what an Appender would append, so that the text is allocated once at its size.
template <typename Text>
struct Counter {
    const LineBreaks<Text>& lineBreaks;
    std::size_t length = 0;

    void unit(char16_t) { ++length; }
    void newline(long depth) { length += lineBreaks.at(depth).size(); }
    void copy(std::u16string_view text) { length += text.size(); }
    void copy(std::string_view bytes) {
        if constexpr (std::is_same_v<Text, std::string>) length += validUtf8Length(bytes);
        else length += utf16LengthOfUtf8(bytes);
    }
    void consumed(std::size_t) {}
};

// Appends like Appender and gives the whole pages of `source` that lie before the printed position back
// to the system, a megabyte at a time. The bytes are owned and never read again there.
template <typename Text>
struct ReleasingAppender : Appender<Text> {
    std::string& source;
    std::size_t released = 0;
    static constexpr std::size_t kStep = 1 << 20;

    ReleasingAppender(Text& out, const LineBreaks<Text>& lineBreaks, std::string& bytes)
        : Appender<Text>{out, lineBreaks}, source(bytes) {}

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

template <typename Text>
Text printOwned(std::string source, std::u16string_view indent) {
    const LineBreaks<Text> lineBreaks(indent);
    Counter<Text> counter{lineBreaks};
    print(std::string_view(source), counter);
    Text out;
    out.reserve(counter.length);
    ReleasingAppender<Text> appender(out, lineBreaks, source);
    print(std::string_view(source), appender);
    return out;
}

// Measured first, so the text is allocated once at its size: a page can be hundreds of megabytes, and
// deep nesting prints many times its size.
template <typename Char>
std::u16string printView(std::basic_string_view<Char> source, std::u16string_view indent) {
    const LineBreaks<std::u16string> lineBreaks(indent);
    Counter<std::u16string> counter{lineBreaks};
    print(source, counter);
    std::u16string out;
    out.reserve(counter.length);
    Appender<std::u16string> appender{out, lineBreaks};
    print(source, appender);
    return out;
}

}  // namespace

std::u16string JSONSourceFormatter::format(std::u16string_view source, std::u16string_view indent) {
    return printView(source, indent);
}

std::u16string JSONSourceFormatter::formatUtf8(std::string_view source, std::u16string_view indent) {
    return printView(source, indent);
}

std::u16string JSONSourceFormatter::formatOwnedUtf8(std::string source, std::u16string_view indent) {
    return printOwned<std::u16string>(std::move(source), indent);
}

std::string JSONSourceFormatter::formatOwnedUtf8ToUtf8(std::string source, std::u16string_view indent) {
    return printOwned<std::string>(std::move(source), indent);
}

}  // namespace quenmar
