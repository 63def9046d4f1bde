/*
 * Converts between volumes and slider positions, lays out the audio button and notices when the
 * pointer has stayed away. The result of grabOffset is for valueAt, which subtracts it so that a
 * press on the knob does not make it jump. Only VolumePointerWatch keeps state, and it has no
 * timer, so check must be called repeatedly.
 */
#include "workspace/chrome/VolumeSliderRules.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quenmar {

double clampedVolume(double value) {
    // Positive infinity also becomes 0, not full volume.
    if (!std::isfinite(value) || value < 0) return 0;
    return value >= 1 ? 1 : value;
}

Rect VolumeSliderGeometry::track() const {
    const double midY = bounds.y + bounds.height / 2;
    // The inset of 9 is half the knob's width, which keeps the knob inside the bounds at 0 and at
    // 1.
    return Rect{bounds.x + 9, midY - 2, std::max(0.0, bounds.width - 18), 4};
}

Rect VolumeSliderGeometry::knob(double value) const {
    const Rect t = track();
    return Rect{t.x + t.width * clampedVolume(value) - 9, bounds.y + bounds.height / 2 - 6, 18, 12};
}

double VolumeSliderGeometry::grabOffset(double x, double y, double value) const {
    const Rect k = knob(value);
    const bool onKnob = x >= k.x && x <= k.x + k.width && y >= k.y - 4 && y <= k.y + k.height + 4;
    // A press beside the knob has no offset, so valueAt puts the knob's centre under the pointer.
    return onKnob ? x - (k.x + k.width / 2) : 0;
}

double VolumeSliderGeometry::valueAt(double x, double grabOffset) const {
    const Rect t = track();
    if (!(t.width > 0)) return 0;
    return clampedVolume((x - grabOffset - t.x) / t.width);
}

// The result snaps to tenths: 0.53 with a step of 0.1 gives 0.63 and so 0.6.
double steppedVolume(double value, double step) { return clampedVolume(std::round((clampedVolume(value) + step) * 10) / 10); }

std::optional<double> volumeSliderUpdate(double sliderValue, double volume, bool isMuted) {
    const double target = isMuted ? 0 : clampedVolume(volume);
    // The tiny allowance lets a difference of 0.005 count even when rounding errors put it just
    // below.
    if (std::fabs(sliderValue - target) >= 0.005 - 1e-12) return target;
    return std::nullopt;
}

Rect AudioButtonGeometry::imageSlice() const {
    // A button narrower than 20 gives its whole width to the image.
    const double width = std::min(20.0, std::max(bounds.width, 0.0));
    return Rect{bounds.x + bounds.width - width, bounds.y, width, bounds.height};
}

Rect AudioButtonGeometry::imageRect(const Rect& inSlice) const {
    const Rect slice = imageSlice();
    return Rect{slice.x + slice.width / 2 - inSlice.width / 2, inSlice.y, inSlice.width, inSlice.height};
}

Rect AudioButtonGeometry::titleRect() const {
    const Rect slice = imageSlice();
    // The title runs 4 into the image slice: at a width of 50 it is 34 wide, while the slice
    // starts at 30.
    return Rect{bounds.x, bounds.y, std::max(bounds.width - slice.width, 0.0) + 4, bounds.height};
}

bool VolumePointerWatch::check(Date now, bool isInside, bool isButtonDown) {
    // A held button counts as inside, so dragging beyond the edge does not start the countdown.
    if (isButtonDown || isInside) {
        hasHadPointer_ = true;
        leftAt_.reset();
        return false;
    }
    // A pointer that has never been inside cannot have left.
    if (!hasHadPointer_) return false;
    // The grace time runs from the first check that finds the pointer outside.
    if (!leftAt_) leftAt_ = now;
    if (std::chrono::duration<double>(now - *leftAt_).count() < kGrace) return false;
    // Clearing the time makes a pointer that stays away wait a full grace period before the next
    // true.
    leftAt_.reset();
    return true;
}

}  // namespace quenmar
