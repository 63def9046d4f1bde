#include "extensions/runtime/NativeMessagingFrame.h"

#include <glib.h>

#include <cmath>
#include <cstring>

#include "extensions/runtime/NativeMessagingError.h"

namespace quenmar {
namespace {
bool isCarriable(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float: return std::isfinite(value.get<double>());
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: return false;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        for (const auto& element : value) {
            if (!isCarriable(element)) return false;
        }
        return true;
    default: return true;
    }
}
}  // namespace

Result<std::string> serializeJsonValue(const nlohmann::json& value) {
    // The library would write NaN and infinities as null: refuse them instead of changing the message.
    if (!isCarriable(value)) return makeError(BrowserNativeMessagingError::invalidMessage);
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return makeError(BrowserNativeMessagingError::invalidMessage);
    }
}

Result<std::string> encodeFrame(const nlohmann::json& value) {
    auto body = serializeJsonValue(value);
    if (!body) return body.error();
    if (body->size() > kMaximumOutgoingBodyBytes) return makeError(BrowserNativeMessagingError::messageTooLarge);
    const auto length = static_cast<std::uint32_t>(body->size());
    std::string frame(kFrameHeaderBytes, '\0');
    std::memcpy(frame.data(), &length, kFrameHeaderBytes);
    frame += body.value();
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
