/*
 * Computes where a flying icon is, how large and how opaque, from a share of the flight time. The
 * constructor fixes a quadratic Bézier curve and measures its length in 64 straight pieces.
 * stateAt eases the time, turns the eased progress into a share of that length, and looks up the
 * matching curve parameter in the table. Nothing changes after construction, so moments can be
 * asked for in any order.
 */
#include "web/DownloadFlight.h"

#include <algorithm>
#include <cmath>

namespace quenmar {
namespace {
constexpr int kSamples = 64;
}

DownloadFlightPath::DownloadFlightPath(Point start, const Rect& target, double iconSize) : start_(start) {
    target_ = {target.x + target.width / 2, target.y + target.height / 2};
    // The control point sits midway across and above the higher end, by a quarter of the
    // horizontal distance but at least 80: 400 across gives 100, 200 across gives 80.
    control_ = {(start.x + target_.x) / 2, std::max(start.y, target_.y) + std::max(std::fabs(target_.x - start.x) * 0.25, 80.0)};
    const double side = std::min(target.width, target.height);
    // The icon shrinks towards the target's shorter side and never grows: a 28 by 40 target and a
    // 56 icon give 0.5.
    endScale_ = iconSize > 0 ? std::clamp(side / iconSize, 0.2, 1.0) : 1.0;
    cumulativeLengths_.reserve(kSamples + 1);
    cumulativeLengths_.push_back(0);
    Point previous = start_;
    for (int i = 1; i <= kSamples; ++i) {
        const Point point = pointOnCurve(static_cast<double>(i) / kSamples);
        cumulativeLengths_.push_back(cumulativeLengths_.back() + std::hypot(point.x - previous.x, point.y - previous.y));
        previous = point;
    }
}

Point DownloadFlightPath::pointOnCurve(double t) const {
    const double u = 1 - t;
    return {u * u * start_.x + 2 * u * t * control_.x + t * t * target_.x, u * u * start_.y + 2 * u * t * control_.y + t * t * target_.y};
}

// Equal steps of the curve parameter cover unequal distances, so the length table is searched and
// the parameter interpolated between two samples. Halfway between samples 32 and 33 gives 32.5 /
// 64, about 0.508.
double DownloadFlightPath::parameterAtLength(double lengthFraction) const {
    const double total = cumulativeLengths_.back();
    if (total <= 0) return lengthFraction;
    const double wanted = std::clamp(lengthFraction, 0.0, 1.0) * total;
    const auto it = std::lower_bound(cumulativeLengths_.begin(), cumulativeLengths_.end(), wanted);
    if (it == cumulativeLengths_.begin()) return 0;
    if (it == cumulativeLengths_.end()) return 1;
    const auto index = static_cast<double>(it - cumulativeLengths_.begin());
    const double before = *(it - 1), after = *it;
    const double within = after > before ? (wanted - before) / (after - before) : 0;
    return (index - 1 + within) / kSamples;
}

double DownloadFlightPath::easeInEaseOut(double timeFraction) {
    const double x = std::clamp(timeFraction, 0.0, 1.0);
    // x(s) and y(s) of the cubic Bézier with control points (0.42, 0) and (0.58, 1); solve x(s) = x by bisection.
    auto bezier = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    double low = 0, high = 1;
    // x(s) rises steadily from 0 to 1, so each halving keeps the solution between low and high; 40
    // of them narrow it to about 1e-12.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (bezier(0.42, 0.58, mid) < x ? low : high) = mid;
    }
    return bezier(0, 1, (low + high) / 2);
}

FlightState DownloadFlightPath::stateAt(double timeFraction) const {
    const double progress = easeInEaseOut(timeFraction);
    FlightState state;
    state.position = pointOnCurve(parameterAtLength(progress));
    state.scale = 1 + (endScale_ - 1) * progress;
    // Fully opaque for the first 80% of progress, then fading evenly to 0: progress 0.9 gives 0.5.
    state.opacity = progress <= 0.8 ? 1.0 : std::max(0.0, 1 - (progress - 0.8) / 0.2);
    return state;
}

}  // namespace quenmar
