#pragma once
// The stored files' conventions: dates as seconds since 2001-01-01 UTC, upper-case UUIDs,
// rectangle strings "{{x, y}, {w, h}}".
#include <optional>
#include <string>

#include "foundation/Scheduler.h"

namespace quenmar {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateOffset = 978307200.0;

double toReferenceSeconds(Date date);
Date fromReferenceSeconds(double seconds);

// A random version-4 UUID in upper-case canonical text.
std::string makeUuid();
// The canonical upper-case text of a UUID, or nothing when the text is no UUID (any letter case accepted).
std::optional<std::string> canonicalUuid(const std::string& text);

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// "{{x, y}, {w, h}}" with the shortest exact number texts.
std::string rectToString(const Rect& rect);
// Reads the same form leniently (extra blanks, missing braces read as 0, like the platform reader);
// nothing when the text holds no numbers at all.
std::optional<Rect> rectFromString(const std::string& text);

// Shortest text that reads back as the same double ("12", "0.5", "1e+30").
std::string formatNumber(double value);

}  // namespace quenmar
