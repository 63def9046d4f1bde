#pragma once
// Text helpers shared by the search engines and the address resolver: Unicode-aware trimming and
// character tests, percent-encoding, and a strict URL component parser over GUri.
#include <optional>
#include <string>
#include <string_view>

namespace quenmar::url_text {

// Invalid UTF-8 sequences become U+FFFD, so every later step sees well-formed text.
std::string validUtf8(std::string_view text);
// Trims white space and line breaks (Unicode separators, tab to carriage return, U+0085) at both ends.
std::string trimmed(std::string_view utf8);
bool containsWhitespace(std::string_view utf8);
// Control (Cc) and format (Cf) characters.
bool containsControl(std::string_view utf8);
// Percent-encodes every UTF-8 byte that is not in `allowed` (ASCII characters only).
std::string percentEncode(std::string_view utf8, std::string_view allowed);
std::string asciiLower(std::string_view text);
// A decimal integer with an optional leading sign that fits in 64 bits.
std::optional<long long> parseInteger(std::string_view text);
bool isAsciiDigits(std::string_view text);

inline constexpr std::string_view kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

// The parts of an absolute URL as written (no scheme normalisation, no default ports).
struct UrlComponents {
    std::string scheme;  // lower case
    std::optional<std::string> host;  // without IPv6 brackets; none when the URL has no authority
    int port = -1;       // -1 when none is written
    bool hasUser = false;
    bool hasPassword = false;
};

// Nothing for relative references, text GLib rejects, or text holding spaces or control characters
// (a URL carries those only percent-encoded).
std::optional<UrlComponents> parseComponents(const std::string& text);

}  // namespace quenmar::url_text
