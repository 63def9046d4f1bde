/*
 * Converts dates, UUIDs, numbers and rectangles between memory and the forms kept in stored files.
 * Rectangles are written through formatNumber and read by scanning for numbers, with all other
 * characters skipped.
 */
#include "foundation/JsonConventions.h"

#include <glib.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace quenmar {

double toReferenceSeconds(Date date) {
    const auto unix = std::chrono::duration<double>(date.time_since_epoch()).count();
    return unix - kReferenceDateOffset;
}

Date fromReferenceSeconds(double seconds) {
    const auto unix = std::chrono::duration<double>(seconds + kReferenceDateOffset);
    return Date(std::chrono::duration_cast<Date::duration>(unix));
}

std::string makeUuid() {
    gchar* raw = g_uuid_string_random();
    std::string text(raw);
    g_free(raw);
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::string> canonicalUuid(const std::string& text) {
    if (!g_uuid_string_is_valid(text.c_str())) return std::nullopt;
    std::string upper = text;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string formatNumber(double value) {
    // Written as text, "inf" would be skipped by rectFromString and move the later numbers one
    // place forward.
    if (!std::isfinite(value)) return "0";
    // Catches negative zero too, which to_chars would write as "-0".
    if (value == 0) return "0";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::string rectToString(const Rect& rect) {
    return "{{" + formatNumber(rect.x) + ", " + formatNumber(rect.y) + "}, {" + formatNumber(rect.width) + ", " +
           formatNumber(rect.height) + "}}";
}

std::optional<Rect> rectFromString(const std::string& text) {
    std::vector<double> numbers;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && numbers.size() < 4) {
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.') {
            char* stop = nullptr;
            // Expects a decimal point in every locale, as to_chars writes it.
            const double value = g_ascii_strtod(p, &stop);
            // A lone sign or dot is no number; without this step past it the loop would never end.
            if (stop == p) {
                ++p;
                continue;
            }
            numbers.push_back(std::isfinite(value) ? value : 0);
            p = stop;
        } else {
            ++p;
        }
    }
    if (numbers.empty()) return std::nullopt;
    // Missing numbers become 0 from the right: "{{5, 6}}" gives x 5, y 6 and an empty size.
    numbers.resize(4, 0);
    return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace quenmar
