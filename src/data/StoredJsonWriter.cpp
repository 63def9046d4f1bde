/*
 * Appends JSON text to a string owned by the caller, one token per call. Commas are handled by a
 * single flag, needsComma_, which the value writers consult through separate() and which brackets
 * and keys adjust. No nesting is recorded, so the caller must balance the begin and end calls and
 * write a key before each value in an object. The string must outlive the writer.
 */
#include "data/StoredJsonWriter.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "data/JsonTextScanning.h"
#include "foundation/JsonConventions.h"

namespace quenmar {
namespace {

const char kHex[] = "0123456789abcdef";

}  // namespace

// Called before a value, it leaves the flag set for the one after. Opening an array, writing 1 and
// 2 and closing it gives "[1,2]": open() clears the flag, 1 sets it, and 2 finds it set.
void StoredJsonWriter::separate() {
    if (needsComma_) out_.push_back(',');
    needsComma_ = true;
}

void StoredJsonWriter::open(char bracket) {
    separate();
    out_.push_back(bracket);
    needsComma_ = false;
}

// The closed container is itself an element of its parent, so whatever follows needs a comma. That
// is why one flag is enough at any depth.
void StoredJsonWriter::close(char bracket) {
    out_.push_back(bracket);
    needsComma_ = true;
}

// string() puts the comma between members and sets the flag; it must be cleared again after the
// colon, or the value would come out as ":,1".
void StoredJsonWriter::key(std::string_view name) {
    string(name);
    out_.push_back(':');
    needsComma_ = false;
}

void StoredJsonWriter::string(std::string_view text) {
    separate();
    // Measured after separate(), so the fallback below can drop the opening quote and the part
    // already copied but keep the comma.
    const std::size_t start = out_.size();
    const char* p = text.data();
    const char* const end = p + text.size();
    out_.push_back('"');
    for (;;) {
        // Runs that need no change are copied in one piece; the loop then handles the single
        // character that stopped the scan.
        const char* plain = p;
        p = json_text::skipPlainAscii(p, end);
        out_.append(plain, static_cast<std::size_t>(p - plain));
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const int length = json_text::utf8SequenceLength(p, end);
            if (length == 0) {
                // Text that is not UTF-8 takes the tree's own path, so its replacement characters come out
                // exactly as they always have.
                out_.resize(start);
                out_ += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                return;
            }
            out_.append(p, static_cast<std::size_t>(length));
            p += length;
            continue;
        }
        ++p;
        out_.push_back('\\');
        switch (c) {
            case '"': out_.push_back('"'); break;
            case '\\': out_.push_back('\\'); break;
            case '\b': out_.push_back('b'); break;
            case '\f': out_.push_back('f'); break;
            case '\n': out_.push_back('n'); break;
            case '\r': out_.push_back('r'); break;
            case '\t': out_.push_back('t'); break;
            default:
                out_ += "u00";
                out_.push_back(kHex[c >> 4]);
                out_.push_back(kHex[c & 0xF]);
        }
    }
    out_.push_back('"');
}

void StoredJsonWriter::integer(std::int64_t value) {
    separate();
    // The longest 64-bit value, with its sign, has 20 characters, so the conversion cannot run out
    // of room. No terminator is written; the length comes from the returned pointer.
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, static_cast<std::size_t>(written.ptr - buffer));
}

void StoredJsonWriter::number(double value) {
    separate();
    // JSON has no form for NaN or infinity, and the tree's dump writes null for them too.
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    // The library's own shortest form, so the digits match the tree's.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void StoredJsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

// The comma is left to integer() or number(), so separate() must not be called here as well. 60
// seconds gives 60, and 60.5 gives 60.5.
void StoredJsonWriter::date(Date date) {
    const double seconds = toReferenceSeconds(date);
    if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9e15) {
        integer(static_cast<std::int64_t>(seconds));
    } else {
        number(seconds);
    }
}

}  // namespace quenmar
