/*
 * Traces a rounded rectangle as a closed subpath on a cairo context and leaves fill and stroke to
 * the caller.
 */
#pragma once
// Small drawing helpers shared by the tab chrome's drawn controls.
#include <cairomm/context.h>

#include <algorithm>
#include <cmath>

namespace quenmar::chrome_drawing {

inline void roundedRect(const Cairo::RefPtr<Cairo::Context>& cairo, double x, double y, double width, double height, double radius) {
    // At most half the shorter side, so that corners cannot overlap: 40 x 10 with radius 8 is
    // drawn with 5.
    radius = std::max(0.0, std::min(radius, std::min(width, height) / 2));
    cairo->begin_new_sub_path();
    cairo->arc(x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo->arc(x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo->arc(x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo->arc(x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo->close_path();
}

}  // namespace quenmar::chrome_drawing
