#include "extensions/runtime/NativeMessagingFrame.h"

#include <glib.h>

#include <cmath>
#include <cstring>
#include <optional>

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
            total += *bytes + (value.is_object() ? member.key().size() + 3 : 0);
        }
        return total;
    }
    default: return 1;
    }
}

struct OverLimit {};

// Collects the text as the serialiser produces it and stops it at the limit, so an over-limit message
// is refused after at most the limit's worth of work and memory.
class BoundedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    // Bytes before start are not counted.
    BoundedOutput(std::string& text, std::size_t start, std::size_t limit) : text_(text), start_(start), limit_(limit) {}
    void write_character(char c) override { write_characters(&c, 1); }
    void write_characters(const char* s, std::size_t length) override {
        if (length > limit_ - (text_.size() - start_)) throw OverLimit{};
        text_.append(s, length);
    }

private:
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
    try {
        nlohmann::detail::serializer<nlohmann::json> serializer(std::make_shared<BoundedOutput>(text, start, limit), ' ');
        serializer.dump(value, false, false, 0);
        return success();
    } catch (const OverLimit&) {
        text.resize(start);
        return makeError(BrowserNativeMessagingError::messageTooLarge);
    } catch (const nlohmann::json::exception&) {
        text.resize(start);
        return makeError(BrowserNativeMessagingError::invalidMessage);
    }
}

}  // namespace

Result<std::string> serializeJsonValue(const nlohmann::json& value, std::size_t maximumBytes) {
    std::string text;
    QM_TRY_STATUS(appendJsonText(value, text, maximumBytes));
    return text;
}

Result<std::string> encodeFrame(const nlohmann::json& value) {
    std::string frame(kFrameHeaderBytes, '\0');
    QM_TRY_STATUS(appendJsonText(value, frame, kMaximumOutgoingBodyBytes));
    const auto length = static_cast<std::uint32_t>(frame.size() - kFrameHeaderBytes);
    std::memcpy(frame.data(), &length, kFrameHeaderBytes);
    return frame;
}

void FrameParser::append(const char* bytes, std::size_t count) {
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes, count);
}

std::uint32_t FrameParser::peekLength() const {
    if (buffer_.size() - offset_ < kFrameHeaderBytes) return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer_.data() + offset_, kFrameHeaderBytes);
    return length;
}

FrameParser::Frame FrameParser::next() {
    Frame frame;
    if (buffer_.size() - offset_ < kFrameHeaderBytes) return frame;
    const auto length = peekLength();
    if (length == 0) {
        frame.kind = Frame::Kind::failed;
        frame.error = makeError(BrowserNativeMessagingError::invalidMessage);
        return frame;
    }
    if (length > kMaximumIncomingBodyBytes) {
        frame.kind = Frame::Kind::failed;
        frame.error = makeError(BrowserNativeMessagingError::messageTooLarge);
        return frame;
    }
    if (buffer_.size() - offset_ - kFrameHeaderBytes < length) return frame;
    const char* body = buffer_.data() + offset_ + kFrameHeaderBytes;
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

void FrameParser::clear() {
    buffer_.clear();
    offset_ = 0;
}

}  // namespace quenmar
