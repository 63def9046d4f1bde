/*
 * Folds UTF-8 text for matching: plain ASCII takes a short path, while other text is repaired,
 * case folded and, for the second function, decomposed and stripped of its marks.
 */
#include "open/FoldedText.h"

#include <glib.h>

#include <algorithm>

namespace quenmar {

namespace {

bool isPlainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string takeGString(gchar* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

}  // namespace

std::string foldCase(std::string_view utf8) {
    if (isPlainAscii(utf8)) {
        // Most addresses: no table look-ups needed.
        std::string result(utf8);
        for (auto& c : result) c = static_cast<char>(g_ascii_tolower(c));
        return result;
    }
    std::string valid(utf8);
    // The case folding below needs valid UTF-8, so broken bytes are first replaced by U+FFFD.
    if (!g_utf8_validate(valid.data(), static_cast<gssize>(valid.size()), nullptr)) valid = takeGString(g_utf8_make_valid(valid.data(), static_cast<gssize>(valid.size())));
    return takeGString(g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size())));
}

std::string foldCaseAndDiacritics(std::string_view utf8) {
    if (isPlainAscii(utf8)) return foldCase(utf8);
    const auto folded = foldCase(utf8);
    // Decomposing splits é into e and a combining accent; the loop skips the accent and leaves e.
    // Compatibility forms are replaced too: ² becomes 2.
    const auto decomposed = takeGString(g_utf8_normalize(folded.data(), static_cast<gssize>(folded.size()), G_NORMALIZE_NFKD));
    std::string result;
    result.reserve(decomposed.size());
    for (const char* p = decomposed.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_ismark(c)) continue;
        char buffer[6];
        result.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
    }
    return result;
}

}  // namespace quenmar
