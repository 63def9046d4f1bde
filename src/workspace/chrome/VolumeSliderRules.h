#pragma once
// The arithmetic of a tab's volume controls, in the slider's own coordinates with y growing upwards:
// clamping, the track and the knob, where a press grabs the knob and what value a pointer position
// gives, the accessibility steps, the summary update, the audio button's areas, and the pointer watch
// that dismisses an inline volume control.
#include <optional>

#include "foundation/JsonConventions.h"
#include "foundation/Scheduler.h"

namespace quenmar {

// 0 for a value that is no finite number; otherwise within 0...1.
double clampedVolume(double value);

struct VolumeSliderGeometry {
    Rect bounds;
    Rect track() const;
    Rect knob(double value) const;
    // The press's distance from the knob's centre when it lands on the knob (grown by 4 above and below), else 0.
    double grabOffset(double x, double y, double value) const;
    // The value under the pointer, with the grab offset kept; clamped.
    double valueAt(double x, double grabOffset) const;
};

// Accessibility increment (+0.1) and decrement (−0.1): rounded to tenths, clamped.
double steppedVolume(double value, double step);

// The slider's value after a summary update: the target (0 when muted) when it is 0.005 or more away,
// else nothing (the slider stays).
std::optional<double> volumeSliderUpdate(double sliderValue, double volume, bool isMuted);

// The audio button: the speaker symbol centred in a slice of at most 20 at the right edge, the text left
// of it (4 wider).
struct AudioButtonGeometry {
    Rect bounds;
    Rect imageRect(const Rect& imageRectInSlice) const;  // the image area the button would give the slice
    Rect imageSlice() const;
    Rect titleRect() const;
};

// The inline volume control's pointer watch, asked every 0.25 s: it asks to be dismissed once the
// pointer, having been over the tab once, has stayed outside it with no button held for 1.5 s.
class VolumePointerWatch {
public:
    static constexpr double kInterval = 0.25;
    static constexpr double kGrace = 1.5;
    // True exactly once: when the control should go away.
    bool check(Date now, bool isInside, bool isButtonDown);
    void reset() { leftAt_.reset(); }
    bool hasHadPointer() const { return hasHadPointer_; }

private:
    bool hasHadPointer_ = false;
    std::optional<Date> leftAt_;
};

}  // namespace quenmar
