/*
 * Checks the arithmetic behind the volume slider and the audio button, and the watch that decides
 * when the volume control is dismissed. The geometry types turn a rectangle into track, knob and
 * button areas, and pointer positions into volumes. A press first yields a grab offset, which is
 * then passed along with each later position so the knob doesn't jump under the pointer.
 * VolumePointerWatch alone keeps state between calls and gets the time passed in, so the tests
 * need no waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "workspace/chrome/VolumeSliderRules.h"

namespace quenmar {
namespace {

// Values that are not finite give 0, so infinity ends in silence rather than at full volume as 7
// does.
TEST(VolumeSliderRules, Clamping) {
    const std::vector<std::pair<double, double>> cases = {{0.4, 0.4}, {-0.1, 0}, {1.0, 1}, {7, 1},
                                                          {std::numeric_limits<double>::quiet_NaN(), 0},
                                                          {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(clampedVolume(in), out) << in;
}

TEST(VolumeSliderRules, TrackKnobAndPointerArithmetic) {
    // A 118 x 20 slider: the track runs from 9 to 109 (100 wide) at y 8...12.
    const VolumeSliderGeometry slider{Rect{0, 0, 118, 20}};
    // The track is inset by 9, half the knob's width of 18, at both ends, so the knob stays inside
    // the bounds at 0 and at 1. At 0.5 its centre is 9 + 50 = 59 and its left edge 50.
    EXPECT_EQ(slider.track(), (Rect{9, 8, 100, 4}));
    EXPECT_EQ(slider.knob(0.5), (Rect{50, 4, 18, 12}));
    EXPECT_EQ(slider.knob(0), (Rect{0, 4, 18, 12}));
    // Narrower than the knob: 10 - 18 would be negative, so the width is held at 0.
    EXPECT_EQ((VolumeSliderGeometry{Rect{0, 0, 10, 20}}.track().width), 0);

    struct Case {
        const char* name;
        double pressX, pressY, value;  // press and the value before it
        double grab;                   // offset kept while dragging
        double dragX, valueAfter;      // a later pointer position and the value it gives
    };
    // A press on the knob, grown by 4, keeps its distance from the centre: at 64 that is 64 - 59 =
    // 5, and moving to 84 gives (84 - 5 - 9) / 100 = 0.7. Elsewhere the offset is 0 and the knob
    // jumps to the pointer: 62 gives (62 - 9) / 100 = 0.53.
    const std::vector<Case> cases = {
        {"on the knob's centre", 59, 10, 0.5, 0, 79, 0.7},
        {"on the knob, right of centre", 64, 10, 0.5, 5, 84, 0.7},
        {"just above the knob (grown by 4)", 62, 19.5, 0.5, 3, 62, 0.5},
        {"on the track elsewhere jumps", 29, 10, 0.5, 0, 29, 0.2},
        {"above the grab area jumps", 62, 20.5, 0.5, 0, 62, 0.53},
        {"beyond the end clamps", 30, 10, 0.9, 0, 200, 1},
        {"before the start clamps", 30, 10, 0.9, 0, -40, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(slider.grabOffset(c.pressX, c.pressY, c.value), c.grab) << c.name;
        EXPECT_NEAR(slider.valueAt(c.dragX, c.grab), c.valueAfter, 1e-12) << c.name;
    }
    // An 18 wide slider leaves a track of 0, where dividing by its width would give no usable
    // value.
    EXPECT_EQ((VolumeSliderGeometry{Rect{0, 0, 18, 20}}.valueAt(9, 0)), 0);  // no track: 0
}

TEST(VolumeSliderRules, AccessibilityStepsAndSummaryUpdates) {
    // Steps land on whole tenths and stay within 0...1: one step up from 0.46 gives 0.6, not 0.56.
    const std::vector<std::tuple<double, double, double>> steps = {
        {0.46, 0.1, 0.6}, {0.95, 0.1, 1}, {0.04, -0.1, 0}, {1, 0.1, 1}, {0.5, -0.1, 0.4}};
    for (const auto& [from, step, to] : steps) EXPECT_NEAR(steppedVolume(from, step), to, 1e-12) << from << " " << step;

    struct Update {
        double slider, volume;
        bool muted;
        std::optional<double> result;
    };
    // A result means the slider must move. A difference of 0.003 is ignored while 0.005 counts, a
    // muted tab is treated as volume 0, and 1.5 is clamped to 1. A muted tab with the slider
    // already at 0 needs no update.
    const std::vector<Update> updates = {
        {0.5, 0.503, false, std::nullopt}, {0.5, 0.505, false, 0.505}, {0.5, 0.495, false, 0.495},
        {0.5, 0.9, true, 0.0},             {0, 0.9, true, std::nullopt}, {0.2, 1.5, false, 1.0},
    };
    for (const auto& u : updates) EXPECT_EQ(volumeSliderUpdate(u.slider, u.volume, u.muted), u.result) << u.slider << " " << u.volume;
}

TEST(VolumeSliderRules, AudioButtonAreas) {
    struct Case {
        Rect bounds;
        Rect slice, title;
    };
    // The image slice is the last 20 points, so it starts at 50 - 20 = 30. The title runs 4 points
    // into it: 30 + 4 = 34.
    const std::vector<Case> cases = {
        {Rect{0, 0, 50, 16}, Rect{30, 0, 20, 16}, Rect{0, 0, 34, 16}},
        {Rect{0, 0, 12, 16}, Rect{0, 0, 12, 16}, Rect{0, 0, 4, 16}},  // narrower than 20: all image, title 4 wide
    };
    for (const auto& c : cases) {
        const AudioButtonGeometry button{c.bounds};
        EXPECT_EQ(button.imageSlice(), c.slice);
        EXPECT_EQ(button.titleRect(), c.title);
    }
    // A 14-wide symbol is centred on the slice, keeping its y and size.
    EXPECT_EQ((AudioButtonGeometry{Rect{0, 0, 50, 16}}.imageRect(Rect{31, 1, 14, 14})), (Rect{33, 1, 14, 14}));
}

// The grace is 1.5 s and counts from the first check that finds the pointer outside with no button
// held, not from the last one inside. Left at 0.25, it ends at 1.75. Until the pointer has been
// inside or a button held, nothing is dismissed, however long it takes.
TEST(VolumePointerWatch, DismissesOnceThePointerStayedOutsideForAGrace) {
    const Date t0{};
    auto at = [&](double s) { return t0 + std::chrono::milliseconds(static_cast<long long>(s * 1000)); };
    struct Step {
        double time;
        bool inside, button;
        bool dismisses;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"never inside, no button", {{0, false, false, false}, {5, false, false, false}, {10, false, false, false}}},
        {"left 1.4 s ago stays, 1.5 s goes",
         {{0, true, false, false}, {0.25, false, false, false}, {1.65, false, false, false}, {1.75, false, false, true}}},
        {"a held button keeps it", {{0, true, false, false}, {0.25, false, true, false}, {3, false, true, false}, {3.25, false, false, false}}},
        {"a button counts as having had the pointer", {{0, false, true, false}, {0.25, false, false, false}, {1.75, false, false, true}}},
        {"coming back restarts the grace",
         {{0, true, false, false}, {0.25, false, false, false}, {1.5, true, false, false}, {1.75, false, false, false}, {3.0, false, false, false},
          {3.25, false, false, true}}},
    };
    for (const auto& c : cases) {
        // One watch per case, checked in order of time, because each answer depends on the checks
        // before it.
        VolumePointerWatch watch;
        for (const auto& s : c.steps) EXPECT_EQ(watch.check(at(s.time), s.inside, s.button), s.dismisses) << c.name << " at " << s.time;
    }
}

}  // namespace
}  // namespace quenmar
