/*
 * Places the menu button's dots and computes their loading hop, along with two small text helpers.
 * The hop is a pure function of the elapsed time, so no state is kept between frames;
 * loadingDanceLift shapes it with the easing curves solved by timing.
 */
#include "workspace/chrome/MenuButtonRules.h"

#include <cmath>

#include "foundation/Localization.h"

namespace quenmar {
namespace {

// Cubic Bézier timing curves with the usual control points, solved for x by bisection.
double bezier(double p1, double p2, double s) {
    // The curve's ends are fixed at 0 and 1, so only the two middle control values are passed in.
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}
double timing(double x1, double y1, double x2, double y2, double x) {
    // Bisection works because x never falls as s grows while x1 and x2 lie in 0...1. Forty
    // halvings narrow s to about 1e-12.
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(x1, x2, mid) < x ? lo : hi) = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}
double easeOut(double x) { return timing(0, 0, 0.58, 1, x); }
double easeIn(double x) { return timing(0.42, 0, 1, 1, x); }

}  // namespace

std::array<DotCentre, 3> menuDotCentres(const Rect& bounds, bool isVertical) {
    const double midX = bounds.x + bounds.width / 2, midY = bounds.y + bounds.height / 2;
    std::array<DotCentre, 3> centres;
    for (int i = 0; i < 3; ++i) {
        // i - 1 runs over -1, 0 and 1, so the middle dot sits on the centre and the others 6 to
        // either side.
        const double shift = (i - 1) * kMenuDotSpacing;
        centres[i] = isVertical ? DotCentre{midX, midY + shift} : DotCentre{midX + shift, midY};
    }
    return centres;
}

double loadingDanceLift(int dot, double t) {
    const double local = t - dot * kLoadingDanceStagger;
    // An infinite time would turn into NaN in fmod, so it counts as no lift.
    if (!std::isfinite(local) || local < 0) return 0;
    // Dot 1 at 0.345 s has danced for 0.225 s, a phase of 0.25, and is at its peak of 2.5.
    const double phase = std::fmod(local, kLoadingDanceDuration) / kLoadingDanceDuration;
    if (phase < 0.25) return kLoadingDanceHeight * easeOut(phase / 0.25);
    if (phase < 0.5) return kLoadingDanceHeight * (1 - easeIn((phase - 0.25) / 0.25));
    return 0;
}

std::string menuButtonToolTip(bool isLoading) {
    return isLoading ? QM_TR("Workspace menu — Loading webpage", "Application interface") : QM_TR("Workspace menu", "Application interface");
}

// A measured 30.2 gives 31 + 2 - 4 = 29.
double reservedTextWidth(double measuredWidth) { return std::ceil(measuredWidth) + 2 - 4; }

}  // namespace quenmar
