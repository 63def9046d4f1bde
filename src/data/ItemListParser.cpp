/*
 * Reads a JSON array of items straight into QMItem objects in one pass, without building a tree of
 * values first. One cursor moves forward through the text: items() calls item() for each element,
 * item() gathers the fields by key, and small readers take strings, numbers and literals. A
 * failure in any of them is handed up and ends the parse with no list at all, so a caller gets
 * every item or nothing. Readers that fail may leave the cursor midway, which is harmless only
 * because nothing is tried again after that.
 */
#include "data/ItemListParser.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "data/JsonTextScanning.h"
#include "foundation/JsonConventions.h"
#include "foundation/Slab.h"

namespace quenmar {
namespace {

// Bounds the recursion of skipValue, and so the stack that nested text can use: a value inside 64
// arrays or objects is read, one inside 65 is refused.
constexpr int kMaximumSkippedDepth = 64;

class Parser {
public:
    explicit Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // An empty array gives an empty list, which is not the same answer as nothing. A trailing
    // comma fails, since item() then finds no brace, and so does text after the closing bracket.
    std::optional<std::vector<QMItemRef>> items() {
        std::vector<QMItemRef> list;
        // About one item per 128 bytes of text, as histories are: growing the list copies it, while
        // capacity never used costs no memory.
        list.reserve(static_cast<std::size_t>(end_ - p_) / 128);
        space();
        if (!take('[')) return std::nullopt;
        space();
        if (!take(']')) {
            for (;;) {
                auto item = this->item();
                if (!item) return std::nullopt;
                list.push_back(std::move(item));
                space();
                if (take(']')) break;
                if (!take(',')) return std::nullopt;
                space();
            }
        }
        space();
        if (p_ != end_) return std::nullopt;
        return list;
    }

private:
    // Gathered before the item is made, because keys may come in any order and the QMItem
    // constructor needs uuid, type and content at once.
    struct Fields {
        std::optional<std::string> uuid, type, content, title, windowStyle, dataStoreID;
        std::optional<double> lastVisitedAt;
        std::optional<bool> alwaysOnTop, cacheOffline, isolatedCookies;
    };

    QMItemRef item() {
        if (!take('{')) return nullptr;
        Fields fields;
        space();
        if (!take('}')) {
            std::string key;
            for (;;) {
                // Keys are decoded like other strings, so one written with escapes still matches
                // its field.
                if (!string(key)) return nullptr;
                space();
                if (!take(':')) return nullptr;
                space();
                if (!field(key, fields)) return nullptr;
                space();
                if (take('}')) break;
                if (!take(',')) return nullptr;
                space();
            }
        }
        // Missing or null refuses the whole list; an empty string counts as present.
        if (!fields.uuid || !fields.type || !fields.content) return nullptr;
        // Side by side in blocks: a history of 100,000 items would otherwise fault in its memory a page at a time.
        auto item = std::allocate_shared<QMItem>(SlabAllocator<QMItem>(arena_), std::move(*fields.uuid), std::move(*fields.type), std::move(*fields.content));
        item->title = std::move(fields.title);
        // A number out of range is moved to the nearer bound instead of refusing the list: 1e300
        // becomes 8e9.
        if (fields.lastVisitedAt) item->lastVisitedAt = fromReferenceSeconds(std::clamp(*fields.lastVisitedAt, -2.8e9, 8e9));
        item->alwaysOnTop = fields.alwaysOnTop;
        if (fields.windowStyle) {
            item->windowStyle = windowStyleFromRawValue(*fields.windowStyle);
            // A style that has no known value refuses the list rather than being dropped silently;
            // an absent or null one just stays unset.
            if (!item->windowStyle) return nullptr;
        }
        item->cacheOffline = fields.cacheOffline;
        item->isolatedCookies = fields.isolatedCookies;
        item->dataStoreID = std::move(fields.dataStoreID);
        return item;
    }

    // A later duplicate key wins, and null reads as absent, as in the tree.
    bool field(std::string_view key, Fields& fields) {
        if (key == "uuid") return optionalString(fields.uuid);
        if (key == "type") return optionalString(fields.type);
        if (key == "content") return optionalString(fields.content);
        if (key == "title") return optionalString(fields.title);
        if (key == "lastVisitedAt") return optionalNumber(fields.lastVisitedAt);
        if (key == "alwaysOnTop") return optionalBool(fields.alwaysOnTop);
        if (key == "windowStyle") return optionalString(fields.windowStyle);
        if (key == "cacheOffline") return optionalBool(fields.cacheOffline);
        if (key == "isolatedCookies") return optionalBool(fields.isolatedCookies);
        if (key == "dataStoreID") return optionalString(fields.dataStoreID);
        // The value of an unknown key is dropped, but it must still be well formed for the cursor
        // to get past it.
        return skipValue(0);
    }

    bool optionalString(std::optional<std::string>& out) {
        // The reset matters for a repeated key: a title of "a" followed by a title of null leaves
        // no title.
        if (literal("null")) return out.reset(), true;
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
    }

    bool optionalBool(std::optional<bool>& out) {
        if (literal("null")) return out.reset(), true;
        if (literal("true")) return out = true, true;
        // The value returned says that the read succeeded, not what was read, hence true after
        // storing false.
        if (literal("false")) return out = false, true;
        return false;
    }

    bool optionalNumber(std::optional<double>& out) {
        if (literal("null")) return out.reset(), true;
        double value = 0;
        if (!number(&value) || !std::isfinite(value)) return false;
        out = value;
        return true;
    }

    bool skipValue(int depth) {
        if (depth > kMaximumSkippedDepth || p_ == end_) return false;
        std::string ignored;
        switch (*p_) {
            case '"': return string(ignored);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            case '[':
            case '{': {
                const char closer = *p_ == '[' ? ']' : '}';
                const bool isObject = closer == '}';
                ++p_;
                space();
                if (take(closer)) return true;
                for (;;) {
                    // An object differs from an array only in the key and colon before each value.
                    // The loop is left only by returning, so control does not fall into the
                    // default case.
                    if (isObject) {
                        if (!string(ignored)) return false;
                        space();
                        if (!take(':')) return false;
                        space();
                    }
                    if (!skipValue(depth + 1)) return false;
                    space();
                    if (take(closer)) return true;
                    if (!take(',')) return false;
                    space();
                }
            }
            default: return number(nullptr);
        }
    }

    // The JSON number grammar, read as the nearest double.
    bool number(double* value) {
        // The grammar is checked by hand because from_chars also takes forms that JSON forbids,
        // such as "1." or "inf". Of "01" only the 0 is taken, and the caller then fails on the 1.
        // The cursor moves only once the whole number is accepted.
        const char* start = p_;
        const char* q = p_;
        if (q < end_ && *q == '-') ++q;
        if (q == end_) return false;
        if (*q == '0') {
            ++q;
        } else if (*q >= '1' && *q <= '9') {
            while (q < end_ && *q >= '0' && *q <= '9') ++q;
        } else {
            return false;
        }
        if (q < end_ && *q == '.') {
            ++q;
            if (q == end_ || *q < '0' || *q > '9') return false;
            while (q < end_ && *q >= '0' && *q <= '9') ++q;
        }
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            if (q < end_ && (*q == '+' || *q == '-')) ++q;
            if (q == end_ || *q < '0' || *q > '9') return false;
            while (q < end_ && *q >= '0' && *q <= '9') ++q;
        }
        // Without a target only the grammar counts: 1e999 passes in a skipped value, but fails in
        // a field as out of range for a double.
        if (value) {
            const auto parsed = std::from_chars(start, q, *value);
            if (parsed.ec != std::errc() || parsed.ptr != q) return false;
        }
        p_ = q;
        return true;
    }

    bool string(std::string& out) {
        if (!take('"')) return false;
        out.clear();
        for (;;) {
            // Text between escapes is copied as one run, multi-byte characters included, rather
            // than byte by byte.
            const char* run = p_;
            for (;;) {
                p_ = json_text::skipPlainAscii(p_, end_);
                if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x80) break;
                // The tree refuses text that is not UTF-8.
                const int length = json_text::utf8SequenceLength(p_, end_);
                if (length == 0) return false;
                p_ += length;
            }
            out.append(run, p_);
            // Fails on a missing closing quote or a raw control character. What is left must be a
            // quote or a backslash: the code below takes anything but a quote for the start of an
            // escape, so it relies on where skipPlainAscii stops.
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            if (*p_++ == '"') return true;
            if (p_ == end_) return false;
            const char escape = *p_++;
            switch (escape) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!hex4(unit)) return false;
                    // An escaped NUL is left to the tree.
                    if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                        p_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600. A half without its partner has been refused by now.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    char encoded[6];
                    // g_unichar_to_utf8 adds no terminator, so the count it returns sets the
                    // length.
                    out.append(encoded, static_cast<std::size_t>(g_unichar_to_utf8(unit, encoded)));
                    break;
                }
                default: return false;
            }
        }
    }

    // Shifts four digits into unit, which must be 0 on entry: "00e9" gives 0xE9. Either letter
    // case is accepted.
    bool hex4(std::uint32_t& unit) {
        if (end_ - p_ < 4) return false;
        for (int k = 0; k < 4; ++k) {
            const char c = *p_++;
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    // The length is compared first because the text need not end in a NUL. What follows the word
    // is not looked at: in "nullx" the null matches, and the caller then fails on the x.
    bool literal(const char* text) {
        const std::size_t length = std::strlen(text);
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, text, length) != 0) return false;
        p_ += length;
        return true;
    }

    const char* p_;
    const char* end_;
    // The items returned outlive the parser and this member; allocate_shared keeps its own copy of
    // the allocator with each item to free it by.
    SlabArena arena_;
};

}  // namespace

// The text has to stay valid only during this call, as the items hold copies of their strings.
std::optional<std::vector<QMItemRef>> parseItemListQuickly(std::string_view text) { return Parser(text).items(); }

}  // namespace quenmar
