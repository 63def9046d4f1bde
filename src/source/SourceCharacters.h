#pragma once
// Character classes of page source, read as UTF-16 code units.

namespace quenmar::source_characters {

inline bool isWhitespace(char16_t u) { return u == 9 || u == 10 || u == 13 || u == 32; }
inline bool isASCIILetter(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
inline bool isDigit(char16_t u) { return u >= '0' && u <= '9'; }
// A tag or attribute name's characters; anything past ASCII counts, as browsers read names.
inline bool isNameCharacter(char16_t u) {
    return isASCIILetter(u) || isDigit(u) || u == '-' || u == '.' || u == ':' || u == '_' || u >= 128;
}
inline char16_t asciiLower(char16_t u) { return (u >= 'A' && u <= 'Z') ? u + 32 : u; }

}  // namespace quenmar::source_characters
