/*
 * Cleans and tests text by Unicode character, encodes and converts it by byte, and splits URLs
 * with GLib's parser. The character functions pass their input through validUtf8 first, because
 * GLib's stepping functions require well-formed UTF-8. What GLib allocates is held by smart
 * pointers with the matching release function, and callers receive copies.
 */
#include "base/UrlText.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace quenmar::url_text {
namespace {
// U+0085 is a control character that g_unichar_isspace does not count, so it is named separately.
bool isWhitespaceOrNewline(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

template <typename Predicate>
bool anyCharacter(std::string_view utf8, Predicate predicate) {
    const std::string text = validUtf8(utf8);
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        if (predicate(g_utf8_get_char(p))) return true;
    }
    return false;
}

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
}  // namespace

std::string validUtf8(std::string_view text) {
    // The check also fails on a zero byte, so such text is repaired too, and loops that stop at a
    // terminator still see all of it.
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
    std::unique_ptr<char, decltype(&g_free)> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), g_free);
    return valid.get();
}

std::string trimmed(std::string_view utf8) {
    const std::string text = validUtf8(utf8);
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin < end && isWhitespaceOrNewline(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    // Steps back by whole characters, since a space such as U+3000 takes three bytes. For text of
    // nothing but white space begin has already reached end, and the result is empty.
    while (end > begin) {
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (!previous || !isWhitespaceOrNewline(g_utf8_get_char(previous))) break;
        end = previous;
    }
    return std::string(begin, end);
}

bool containsWhitespace(std::string_view utf8) { return anyCharacter(utf8, isWhitespaceOrNewline); }

bool containsControl(std::string_view utf8) {
    return anyCharacter(utf8, [](gunichar c) {
        const auto type = g_unichar_type(c);
        // Format characters are invisible and not white space, U+200B for instance, so
        // containsWhitespace does not find them.
        return type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT;
    });
}

std::string percentEncode(std::string_view utf8, std::string_view allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    // The unsigned type keeps bytes from 0x80 up positive for the shift and the table index. "é"
    // is C3 A9 and becomes "%C3%A9".
    for (unsigned char byte : utf8) {
        if (byte < 0x80 && allowed.find(static_cast<char>(byte)) != std::string_view::npos) {
            out += static_cast<char>(byte);
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
}

bool isAsciiDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!g_ascii_isdigit(c)) return false;
    }
    return true;
}

std::optional<long long> parseInteger(std::string_view text) {
    std::string_view digits = text;
    // One sign is dropped for the digit check only; strtoll reads the full text. "-42" passes,
    // while "+", "+-5" and " 5" fail, although strtoll itself would skip the space.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (!isAsciiDigits(digits)) return std::nullopt;
    const std::string copy(text);
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<UrlComponents> parseComponents(const std::string& text) {
    for (unsigned char byte : text) {
        if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
    }
    GError* error = nullptr;
    // The first flag keeps percent escapes as written. The second splits the user part at the
    // colon; without it no password would be reported.
    std::unique_ptr<GUri, UriUnref> uri(
        g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), &error));
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    UrlComponents components;
    components.scheme = asciiLower(g_uri_get_scheme(uri.get()));
    if (const char* host = g_uri_get_host(uri.get())) {
        std::string value = host;
        if (value.size() > 1 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
        components.host = value;
    }
    components.port = g_uri_get_port(uri.get());
    components.hasUser = g_uri_get_user(uri.get()) != nullptr;
    components.hasPassword = g_uri_get_password(uri.get()) != nullptr;
    return components;
}

}  // namespace quenmar::url_text
