#pragma once
// The workspace menu button's three dots (y growing upwards): where they sit, how they hop while the
// page loads, and its tooltip; and the width that audio buttons reserve for a short text.
#include <array>
#include <string>

#include "foundation/JsonConventions.h"

namespace quenmar {

inline constexpr double kMenuDotSize = 3;
inline constexpr double kMenuDotSpacing = 6;
inline constexpr double kLoadingDanceDuration = 0.9;
inline constexpr double kLoadingDanceStagger = 0.12;
inline constexpr double kLoadingDanceHeight = 2.5;

struct DotCentre {
    double x = 0, y = 0;
    bool operator==(const DotCentre&) const = default;
};
// Centred in the bounds, 6 apart: side by side, or stacked for the vertical button.
std::array<DotCentre, 3> menuDotCentres(const Rect& bounds, bool isVertical);

// How far dot i is lifted t seconds after the dance started: up to 2.5 at a quarter cycle (easing out),
// back at half (easing in), resting for the second half; dot i starts i × 0.12 s late. 0 before its start.
double loadingDanceLift(int dot, double t);

// "Workspace menu", or "Workspace menu — Loading webpage" while the page loads.
std::string menuButtonToolTip(bool isLoading);

// The width reserved for a text whose measured width is given: rounded up, less 2.
double reservedTextWidth(double measuredWidth);

}  // namespace quenmar
