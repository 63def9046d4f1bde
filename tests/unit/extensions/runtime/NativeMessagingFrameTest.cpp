/*
 * Checks the framing of native messages in both directions: a JSON value encoded into a length
 * header plus text, and received bytes cut back into values. The encoding tests compare the output
 * with the JSON library's own text and look at which error a refused value gives. The parsing
 * tests feed hand-built frames in pieces, joined or damaged. Several cases sit exactly on a size
 * limit or one byte past it, so their lengths are worked out to the byte.
 */
#include "extensions/runtime/NativeMessagingFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "extensions/runtime/NativeMessagingError.h"

namespace quenmar {
namespace {

// Builds a frame without the code under test, so that a mistake in the encoder cannot hide in the
// expected bytes. Copying the integer's memory gives native byte order: on a little-endian machine
// "[2]" becomes 03 00 00 00 followed by its three bytes.
std::string frameOf(const std::string& body) {
    // The cast fixes the header at four bytes, whatever the width of size_t.
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    return frame + body;
}

TEST(NativeMessagingFrame, EncodesLengthInNativeOrderAndRefusesWhatJsonCannotCarry) {
    auto frame = encodeFrame("text");
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame.value(), frameOf("\"text\""));

    // JSON has no form for these numbers, and the library's own dump() would write them as null.
    // Refusing them keeps the other side from receiving a changed value. They sit inside an array
    // in an object, so the check has to reach nested values.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        auto refused = encodeFrame({{"nested", {1, bad}}});
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(isError(refused.error(), BrowserNativeMessagingError::invalidMessage));
    }
    // The byte 0xff occurs nowhere in valid UTF-8.
    auto badText = encodeFrame(std::string("\xff"));
    ASSERT_FALSE(badText.ok());
    EXPECT_TRUE(isError(badText.error(), BrowserNativeMessagingError::invalidMessage));
}

TEST(NativeMessagingFrame, WritesTheSameTextAsTheLibraryAndRefusesMalformedText) {
    // Plain runs are copied whole and everything else is escaped or checked byte by byte: the text at the
    // seams between the two must stay what the JSON library itself writes.
    const std::string controls = [] {
        // Holds the 32 characters from 0x00 to 0x1f, which JSON allows in a string only when
        // escaped. Appending them one at a time keeps the leading NUL, where a C string would end.
        std::string all;
        for (int byte = 0; byte < 0x20; ++byte) all += static_cast<char>(byte);
        return all;
    }();
    // The explicit length 10 keeps the NUL in the middle of its string. The last four-byte
    // character is U+10FFFF, the highest there is, and the largest unsigned 64-bit number fits no
    // signed type.
    const nlohmann::json same[] = {
        nullptr,
        true,
        false,
        -42,
        std::numeric_limits<std::uint64_t>::max(),
        0.1,
        -1.5e300,
        "",
        controls,
        "quote\" and backslash\\ between plain runs of eight or more bytes\x7f",
        std::string("nul\0inside", 10),
        "two \xc3\xa9, three \xe2\x82\xac, four \xf0\x9f\x98\x80 byte characters, last \xf4\x8f\xbf\xbf",
        nlohmann::json::array(),
        nlohmann::json::object(),
        {{"z", 1}, {"a\n\"", {1, "x", nullptr, {{"k", false}}}}, {"\xc3\xa9", nlohmann::json::array()}},
    };
    // The library keeps object members sorted by key, so the last sample lists "z" first but comes
    // out with the "a" key before it. The serializer has to follow that order as well as the
    // escapes.
    for (const auto& value : same) {
        auto text = serializeJsonValue(value);
        ASSERT_TRUE(text.ok()) << value.dump() << ": " << text.error().message;
        EXPECT_EQ(*text, value.dump());
    }

    struct Case {
        const char* label;
        std::string bytes;
    };
    // Each sample breaks one UTF-8 rule. The surrogate bytes would decode to U+D800, and f4 90 80
    // 80 to U+110000, one past the highest code point. The last two samples start a three-byte
    // character and then end or go on with plain text.
    const Case malformed[] = {
        {"lone continuation byte", "\x80"},
        {"overlong two-byte form", "\xc0\x80"},
        {"overlong three-byte form", "\xe0\x80\x80"},
        {"surrogate", "\xed\xa0\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80"},
        {"never a lead byte", "\xf5\x80\x80\x80"},
        {"cut short at the end", "plain text then \xe2\x82"},
        {"lead byte then plain text", "\xe2zz and more plain text"},
    };
    for (const auto& item : malformed) {
        // Tries the bytes as a string value and then as an object key, since both end up in the
        // text.
        for (const auto& value : {nlohmann::json(item.bytes), nlohmann::json{{item.bytes, 1}}}) {
            auto text = serializeJsonValue(value);
            ASSERT_FALSE(text.ok()) << item.label;
            EXPECT_TRUE(isError(text.error(), BrowserNativeMessagingError::invalidMessage)) << item.label;
        }
    }
}

TEST(NativeMessagingFrame, EncodingStopsWhereTheTextPassesTheLimit) {
    // An over-limit message was once encoded whole before it was refused. Text that cannot be encoded
    // placed after the limit shows where the encoder stopped: reaching it would give invalidMessage.
    // Escaped characters take more text than bytes, so only the encoder finds them over the limit.
    const std::size_t limit = 1000;
    const std::string invalid("\xff");
    // 600 bytes, but a newline is written as two characters: 1200 plus the quotes makes 1202, over
    // the limit of 1000.
    const std::string escaped(600, '\n');
    struct Case {
        const char* label;
        nlohmann::json value;
        // Empty means the value must be accepted. Such a case also has to produce exactly limit
        // characters, because the loop below checks the size.
        std::optional<BrowserNativeMessagingError> refusal;
    };
    // The quotes count towards the limit, hence limit - 2 for a plain string. In the nested case
    // {"k":[ takes 6 characters, the long string's quotes 2, the comma 1, the empty string 2 and
    // ]} another 2, together 13. The 600 sevens give 600 digits, 599 commas and 2 brackets, 1201
    // in all.
    const Case cases[] = {
        {"text exactly at the limit", std::string(limit - 2, 'a'), std::nullopt},
        {"nested text exactly at the limit", {{"k", {std::string(limit - 13, 'a'), ""}}}, std::nullopt},
        {"one byte over", std::string(limit - 1, 'a'), BrowserNativeMessagingError::messageTooLarge},
        {"plainly over the limit before unencodable text", nlohmann::json::array({std::string(limit, 'a'), invalid}),
         BrowserNativeMessagingError::messageTooLarge},
        {"escaped text over the limit before unencodable text", nlohmann::json::array({escaped, invalid}),
         BrowserNativeMessagingError::messageTooLarge},
        {"unencodable text before the limit", nlohmann::json::array({invalid, escaped}),
         BrowserNativeMessagingError::invalidMessage},
        {"many small members add up", nlohmann::json(std::vector<int>(600, 7)), BrowserNativeMessagingError::messageTooLarge},
    };
    for (const auto& item : cases) {
        auto text = serializeJsonValue(item.value, limit);
        if (!item.refusal) {
            ASSERT_TRUE(text.ok()) << item.label << ": " << text.error().message;
            EXPECT_EQ(text->size(), limit) << item.label;
            EXPECT_EQ(*text, item.value.dump()) << item.label;
        } else {
            ASSERT_FALSE(text.ok()) << item.label;
            // The kind of error is the point here: for the arrays holding both sorts of bad text,
            // it tells which one the encoder met first.
            EXPECT_TRUE(isError(text.error(), *item.refusal)) << item.label << ": " << text.error().message;
        }
    }
    // The frame limit itself: a text body of exactly the limit is carried, one more byte is not.
    auto atLimit = encodeFrame(std::string(kMaximumOutgoingBodyBytes - 2, 'f'));
    ASSERT_TRUE(atLimit.ok());
    // The limit covers the body alone; the header comes on top of it.
    EXPECT_EQ(atLimit->size(), kMaximumOutgoingBodyBytes + kFrameHeaderBytes);
    // The long string passes the limit before the encoder gets to the bad byte, so the answer must
    // be about size.
    auto overLimit = encodeFrame(nlohmann::json::array({std::string(kMaximumOutgoingBodyBytes, 'f'), invalid}));
    ASSERT_FALSE(overLimit.ok());
    EXPECT_TRUE(isError(overLimit.error(), BrowserNativeMessagingError::messageTooLarge));
}

TEST(NativeMessagingFrame, ParsesSplitAndJoinedFramesInOrder) {
    FrameParser parser;
    // The three frames take 11, 7 and 11 bytes, 29 in all.
    const auto bytes = frameOf("{\"a\":1}") + frameOf("[2]") + frameOf("\"three\"");
    // Byte by byte first: nothing comes out before a frame is complete.
    std::vector<nlohmann::json> seen;
    // Ten bytes are one short of the first frame. They cover a split header as well as a split
    // body, and an unfinished frame must not be reported as failed.
    for (char byte : bytes.substr(0, 10)) {
        parser.append(&byte, 1);
        auto frame = parser.next();
        if (frame.kind == FrameParser::Frame::Kind::message) seen.push_back(frame.value);
        ASSERT_NE(frame.kind, FrameParser::Frame::Kind::failed);
    }
    // Brings the last byte of the first frame together with two whole frames, so one append makes
    // three messages ready.
    parser.append(bytes.data() + 10, bytes.size() - 10);
    // next() hands out one message per call, so it is called until it has no more.
    for (;;) {
        auto frame = parser.next();
        if (frame.kind != FrameParser::Frame::Kind::message) break;
        seen.push_back(frame.value);
    }
    // In this list {2} stands for the array [2], not for the number 2.
    EXPECT_EQ(seen, (std::vector<nlohmann::json>{{{"a", 1}}, {2}, "three"}));
    EXPECT_TRUE(parser.empty());
}

TEST(NativeMessagingFrame, RefusesBadFrames) {
    struct Case {
        std::string label;
        std::string bytes;
        BrowserNativeMessagingError error;
    };
    // Only a header, with no body after it: the parser has to refuse on the announced length
    // instead of waiting for the bytes.
    std::string oversized(4, '\0');
    const std::uint32_t tooLong = kMaximumIncomingBodyBytes + 1;
    std::memcpy(oversized.data(), &tooLong, 4);
    // A zero length is refused because an empty body is no JSON value. 1e400 is well-formed JSON,
    // but a double ends near 1.8e308.
    const std::vector<Case> cases = {
        {"zero length", std::string(4, '\0'), BrowserNativeMessagingError::invalidMessage},
        {"announced too long", oversized, BrowserNativeMessagingError::messageTooLarge},
        {"not json", frameOf("{nope"), BrowserNativeMessagingError::invalidMessage},
        {"not utf-8", frameOf("\"\xff\""), BrowserNativeMessagingError::invalidMessage},
        {"number overflow", frameOf("1e400"), BrowserNativeMessagingError::invalidMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new parser for each case, so that nothing left from one bad frame reaches the next.
        FrameParser parser;
        parser.append(c.bytes.data(), c.bytes.size());
        auto frame = parser.next();
        ASSERT_EQ(frame.kind, FrameParser::Frame::Kind::failed);
        EXPECT_TRUE(isError(frame.error, c.error)) << frame.error.message;
    }
    FrameParser exact;
    // The two quotes are part of the body, which makes it exactly as long as the limit allows. It
    // must still come out as a message.
    const auto body = "\"" + std::string(kMaximumIncomingBodyBytes - 2, 'x') + "\"";
    const auto bytes = frameOf(body);
    exact.append(bytes.data(), bytes.size());
    EXPECT_EQ(exact.next().kind, FrameParser::Frame::Kind::message);
}

}  // namespace
}  // namespace quenmar
