/*
 * Encodes JSON values into length-prefixed frames and splits a received byte stream back into
 * values. On the way out, appendJsonText refuses hopeless values by a lower bound, then lets
 * BoundedJsonWriter append the text under the exact limit; encodeFrame fills in the header once
 * the body's size is known. On the way in, bytes go to FrameParser::append, and next takes one
 * frame per call. Consumed bytes stay in front of offset_ until a later append drops them.
 */
#include "extensions/runtime/NativeMessagingFrame.h"

#include <glib.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "data/JsonTextScanning.h"
#include "extensions/runtime/NativeMessagingError.h"

namespace quenmar {
namespace {
// The fewest bytes the value's text can take, or nothing when JSON cannot carry it (the library would write
// NaN and infinities as null). Every byte of a string takes at least one byte of text; escaping only adds.
std::optional<std::size_t> minimumTextBytes(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float:
        return std::isfinite(value.get<double>()) ? std::optional<std::size_t>(1) : std::nullopt;
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: return std::nullopt;
    case nlohmann::json::value_t::string: return value.get_ref<const std::string&>().size() + 2;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: {
        // Brackets and separators, then each member with its quoted key and colon.
        std::size_t total = 2 + (value.empty() ? 0 : value.size() - 1);
        for (auto member = value.begin(); member != value.end(); ++member) {
            const auto bytes = minimumTextBytes(member.value());
            if (!bytes) return std::nullopt;
            // The 3 is the key's two quotes and its colon. For {"a":1} the sum is 2 + 0 + 1 + 1 +
            // 3 = 7, its exact length. key() is read for objects only, since the library throws
            // when an array's iterator is asked for one.
            total += *bytes + (value.is_object() ? member.key().size() + 3 : 0);
        }
        return total;
    }
    // Null, booleans and integers count as one byte, which may be too low but never too high, so
    // the estimate refuses no value that would fit.
    default: return 1;
    }
}

enum class Refusal { none, tooLarge, invalid };

// Writes the same text as the library's compact dump, but copies runs of plain bytes whole: the library
// takes every byte through its decoder, which made a 64 MiB message cost seconds of processor time before
// its first byte reached the host. Stops at the limit, so an over-limit message is refused after at most
// the limit's worth of work and memory.
class BoundedJsonWriter {
public:
    // Bytes before start are not counted.
    BoundedJsonWriter(std::string& text, std::size_t limit) : text_(text), start_(text.size()), limit_(limit) {}

    // Recurses into arrays and objects and passes the first refusal straight up. Text written
    // until then stays in place, so the caller has to cut it off.
    Refusal write(const nlohmann::json& value) {
        switch (value.type()) {
        case nlohmann::json::value_t::null: return append("null", 4);
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? append("true", 4) : append("false", 5);
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: {
            // Finite numbers only reach here; the library's text for them is short.
            const auto number = value.dump();
            return append(number.data(), number.size());
        }
        case nlohmann::json::value_t::string: return writeString(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            if (auto refusal = append("[", 1); refusal != Refusal::none) return refusal;
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    if (auto refusal = append(",", 1); refusal != Refusal::none) return refusal;
                }
                first = false;
                if (auto refusal = write(element); refusal != Refusal::none) return refusal;
            }
            return append("]", 1);
        }
        case nlohmann::json::value_t::object: {
            if (auto refusal = append("{", 1); refusal != Refusal::none) return refusal;
            bool first = true;
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (!first) {
                    if (auto refusal = append(",", 1); refusal != Refusal::none) return refusal;
                }
                first = false;
                if (auto refusal = writeString(member.key()); refusal != Refusal::none) return refusal;
                if (auto refusal = append(":", 1); refusal != Refusal::none) return refusal;
                if (auto refusal = write(member.value()); refusal != Refusal::none) return refusal;
            }
            return append("}", 1);
        }
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded: return Refusal::invalid;
        }
        return Refusal::invalid;
    }

private:
    Refusal append(const char* bytes, std::size_t count) {
        // Compared with the room left, because adding count to the size could overflow with a
        // limit of SIZE_MAX. The subtraction cannot wrap, as nothing is appended past the limit:
        // with limit 10 and 8 bytes written, 3 more are refused and 2 still fit.
        if (count > limit_ - (text_.size() - start_)) return Refusal::tooLarge;
        text_.append(bytes, count);
        return Refusal::none;
    }

    Refusal writeString(const std::string& string) {
        if (auto refusal = append("\"", 1); refusal != Refusal::none) return refusal;
        const char* p = string.data();
        const char* const end = p + string.size();
        while (p < end) {
            const char* plain = json_text::skipPlainAscii(p, end);
            if (plain > p) {
                if (auto refusal = append(p, static_cast<std::size_t>(plain - p)); refusal != Refusal::none) return refusal;
                p = plain;
                continue;
            }
            const auto byte = static_cast<unsigned char>(*p);
            if (byte >= 0x80) {
                const auto length = json_text::utf8SequenceLength(p, end);
                // A malformed sequence refuses the whole value instead of being replaced; a
                // well-formed one is copied unescaped.
                if (length == 0) return Refusal::invalid;
                if (auto refusal = append(p, static_cast<std::size_t>(length)); refusal != Refusal::none) return refusal;
                p += length;
                continue;
            }
            char escaped[7];
            std::size_t length = 2;
            escaped[0] = '\\';
            switch (byte) {
            case '"': escaped[1] = '"'; break;
            case '\\': escaped[1] = '\\'; break;
            case '\b': escaped[1] = 'b'; break;
            case '\f': escaped[1] = 'f'; break;
            case '\n': escaped[1] = 'n'; break;
            case '\r': escaped[1] = 'r'; break;
            case '\t': escaped[1] = 't'; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                escaped[1] = 'u';
                escaped[2] = '0';
                escaped[3] = '0';
                escaped[4] = kHex[byte >> 4];
                escaped[5] = kHex[byte & 0xF];
                length = 6;
            }
            }
            if (auto refusal = append(escaped, length); refusal != Refusal::none) return refusal;
            ++p;
        }
        return append("\"", 1);
    }

    std::string& text_;
    std::size_t start_;
    std::size_t limit_;
};

// Appends the JSON text of value to text, which must not grow by more than limit bytes in all.
Status appendJsonText(const nlohmann::json& value, std::string& text, std::size_t limit) {
    const auto minimum = minimumTextBytes(value);
    if (!minimum) return makeError(BrowserNativeMessagingError::invalidMessage);
    // Plainly too large: refused without first doing the limit's worth of work, which runs at low priority.
    if (*minimum > limit) return makeError(BrowserNativeMessagingError::messageTooLarge);
    const auto start = text.size();
    // The minimum has passed the limit check, so the reservation is bounded too; escapes and
    // longer numbers can still make the text outgrow it.
    text.reserve(start + *minimum);
    const auto refusal = BoundedJsonWriter(text, limit).write(value);
    if (refusal == Refusal::none) return success();
    // Removes the partial text but keeps what stood before start, such as a frame's header.
    text.resize(start);
    return makeError(refusal == Refusal::tooLarge ? BrowserNativeMessagingError::messageTooLarge : BrowserNativeMessagingError::invalidMessage);
}

}  // namespace

Result<std::string> serializeJsonValue(const nlohmann::json& value, std::size_t maximumBytes) {
    std::string text;
    QM_TRY_STATUS(appendJsonText(value, text, maximumBytes));
    return text;
}

Result<std::string> encodeFrame(const nlohmann::json& value) {
    // Zero bytes hold the header's place, so the body is written directly behind them without a
    // second copy. The limit covers the body alone, because the writer counts from the size it
    // finds at its start.
    std::string frame(kFrameHeaderBytes, '\0');
    QM_TRY_STATUS(appendJsonText(value, frame, kMaximumOutgoingBodyBytes));
    // The outgoing limit keeps the length well inside 32 bits. A body of 7 bytes gives a frame of
    // 11 with 7 in its header.
    const auto length = static_cast<std::uint32_t>(frame.size() - kFrameHeaderBytes);
    std::memcpy(frame.data(), &length, kFrameHeaderBytes);
    return frame;
}

void FrameParser::append(const char* bytes, std::size_t count) {
    // Consumed bytes are dropped only once they make up about half the buffer, which keeps the
    // moving cheap: at offset 60 of 100 the erase moves 40 bytes, at offset 40 it waits.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes, count);
}

std::uint32_t FrameParser::peekLength() const {
    // A header that really holds zero gives 0 as well, so next checks for a full header itself
    // before it calls this.
    if (buffer_.size() - offset_ < kFrameHeaderBytes) return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer_.data() + offset_, kFrameHeaderBytes);
    return length;
}

// offset_ moves only on success. An incomplete frame waits for more bytes, while a failed one
// stays in front, so another call fails the same way until clear.
FrameParser::Frame FrameParser::next() {
    Frame frame;
    if (buffer_.size() - offset_ < kFrameHeaderBytes) return frame;
    const auto length = peekLength();
    if (length == 0) {
        frame.kind = Frame::Kind::failed;
        frame.error = makeError(BrowserNativeMessagingError::invalidMessage);
        return frame;
    }
    // Checked before the body is waited for, so a header announcing too much fails at once instead
    // of letting the buffer fill. Exactly 1,048,576 bytes is still accepted.
    if (length > kMaximumIncomingBodyBytes) {
        frame.kind = Frame::Kind::failed;
        frame.error = makeError(BrowserNativeMessagingError::messageTooLarge);
        return frame;
    }
    if (buffer_.size() - offset_ - kFrameHeaderBytes < length) return frame;
    const char* body = buffer_.data() + offset_ + kFrameHeaderBytes;
    // The parser is told not to throw and returns a discarded value for bad JSON; a body that is
    // not UTF-8 gets the same mark, so one branch handles both.
    auto value = g_utf8_validate_len(body, length, nullptr)
                     ? nlohmann::json::parse(body, body + length, nullptr, false)
                     : nlohmann::json(nlohmann::json::value_t::discarded);
    if (value.is_discarded()) {
        frame.kind = Frame::Kind::failed;
        frame.error = makeError(BrowserNativeMessagingError::invalidMessage);
        return frame;
    }
    offset_ += kFrameHeaderBytes + length;
    frame.kind = Frame::Kind::message;
    frame.value = std::move(value);
    frame.bodyBytes = length;
    return frame;
}

// offset_ must go back together with the buffer, or the size minus offset_ in the other methods
// would wrap around.
void FrameParser::clear() {
    buffer_.clear();
    offset_ = 0;
}

}  // namespace quenmar
