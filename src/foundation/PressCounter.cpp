/*
 * Counts a run of presses, comparing each in time with the press before it.
 */
#include "foundation/PressCounter.h"

#include <cmath>

namespace quenmar {

int PressCounter::press(std::uint32_t time, double x, double y, std::uint32_t interval, double distance) {
    // Unsigned difference: the event clock may wrap.
    const bool soon = count_ > 0 && static_cast<std::uint32_t>(time - lastTime_) <= interval;
    // Distance is measured from the run's first press, so small steps cannot add up to a drift.
    const bool near = std::abs(x - firstX_) < distance && std::abs(y - firstY_) < distance;
    if (soon && near) {
        ++count_;
    } else {
        count_ = 1;
        firstX_ = x;
        firstY_ = y;
    }
    lastTime_ = time;
    return count_;
}

}  // namespace quenmar
