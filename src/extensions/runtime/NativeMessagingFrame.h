#pragma once
// The wire format of native messaging hosts: a 32-bit body length in native byte order,
// then one JSON value in UTF-8.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

inline constexpr std::size_t kMaximumOutgoingBodyBytes = 67'108'864;  // to the host
inline constexpr std::size_t kMaximumIncomingBodyBytes = 1'048'576;   // from the host
inline constexpr std::size_t kFrameHeaderBytes = 4;

// Serialises a value that JSON can carry; NaN, infinities, binary values and invalid UTF-8 are refused
// with invalidMessage, and text longer than maximumBytes with messageTooLarge: at once when its strings alone
// pass the limit, otherwise as soon as the text gets there.
Result<std::string> serializeJsonValue(const nlohmann::json& value, std::size_t maximumBytes = SIZE_MAX);

// A complete frame, header included; messageTooLarge above the outgoing limit, found while encoding.
Result<std::string> encodeFrame(const nlohmann::json& value);

// Splits the host's output into messages.
class FrameParser {
public:
    struct Frame {
        enum class Kind { incomplete, message, failed };
        Kind kind = Kind::incomplete;
        nlohmann::json value;
        std::size_t bodyBytes = 0;
        Error error;
    };

    void append(const char* bytes, std::size_t count);
    // The length of the next complete frame's body, if its header is there (0 when not yet known).
    std::uint32_t peekLength() const;
    // Takes the next frame when it is complete; a bad length or body fails.
    Frame next();
    bool empty() const { return offset_ == buffer_.size(); }
    void clear();

private:
    std::string buffer_;
    std::size_t offset_ = 0;
};

}  // namespace quenmar
