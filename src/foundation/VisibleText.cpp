/*
 * Rewrites text so that control, format and line-breaking characters show as escapes on one line.
 * The loop handles an ASCII byte by itself and decodes other bytes as UTF-8. Each turn moves on by
 * at least one byte, so it ends on malformed input too.
 */
#include "foundation/VisibleText.h"

#include <glib.h>

#include <cstdio>

namespace quenmar {
namespace {

std::string byteEscape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

std::string characterEscape(gunichar character) {
    char text[16];
    std::snprintf(text, sizeof text, "\\u{%04X}", static_cast<unsigned>(character));
    return text;
}

bool isInvisibleOrBreaking(gunichar character) {
    switch (g_unichar_type(character)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SURROGATE: return true;
    default: return false;
    }
}

}  // namespace

std::string singleLineVisibleText(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (byte < 0x80) {
            switch (byte) {
            case '\n': visible += "\\n"; break;
            case '\r': visible += "\\r"; break;
            case '\t': visible += "\\t"; break;
            case '\\': visible += "\\\\"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) visible += byteEscape(byte);
                else visible += static_cast<char>(byte);
            }
            ++offset;
            continue;
        }
        const auto* start = text.data() + offset;
        const auto remaining = static_cast<gssize>(text.size() - offset);
        // The length bounds the read, since a string_view need not end in a null byte. The result
        // is -1 for an invalid sequence and -2 for one cut off at the end.
        const gunichar character = g_utf8_get_char_validated(start, remaining);
        if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
            visible += byteEscape(byte);
            // Skips one byte only, so valid text right after a bad byte survives: the bytes C3 28
            // give "\xC3(".
            ++offset;
            continue;
        }
        const auto length = static_cast<std::size_t>(g_utf8_next_char(start) - start);
        if (isInvisibleOrBreaking(character)) visible += characterEscape(character);
        else visible.append(start, length);
        offset += length;
    }
    return visible;
}

}  // namespace quenmar
