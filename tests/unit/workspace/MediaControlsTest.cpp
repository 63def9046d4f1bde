/*
 * Covers the rules behind a tab's media controls: reading the progress a page script returns,
 * counting it down, and working out volume, mute and capture changes. The functions return what
 * should happen and touch no web view, so the tests are tables of inputs and results. Progress
 * arrives as JSON text from the page and is refused unless it is exactly a usable pair of numbers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "workspace/MediaControls.h"

namespace quenmar {
namespace {

// A constant instant keeps the countdown results independent of the clock.
const Date kNow = Date(std::chrono::seconds(1'000'000'000));

TEST(MediaControls, OnlyFiniteSamplesWithADurationAreTaken) {
    struct Case {
        const char* result;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"[300, 600]", true},
        {"[0, 12.5]", true},
        {"null", false},
        {"[]", false},
        {"[1]", false},
        {"[1, 2, 3]", false},
        {"[10, 0]", false},     // no duration
        {"[10, -5]", false},
        {"[-1, 10]", false},    // time left cannot be negative
        {"[\"10\", 20]", false},
        {"[null, 20]", false},  // NaN or Infinity arrive as null from the page
        {"[1e400, 20]", false}, // overflows to infinity
        {"{\"left\": 1}", false},
        {"not json", false},
        {"", false},
    };
    // The check must neither throw nor produce a sample for broken text, because whatever the page
    // returns arrives here.
    for (const auto& c : cases) EXPECT_EQ(mediaProgressFromResult(c.result, kNow).has_value(), c.taken) << c.result;
    const auto sample = mediaProgressFromResult("[300, 600]", kNow);
    ASSERT_TRUE(sample);
    // The pair is time left first and duration second; swapping them would still pass the table
    // above.
    EXPECT_EQ(sample->remaining, 300);
    EXPECT_EQ(sample->duration, 600);
    EXPECT_EQ(sample->sampledAt, kNow);
}

TEST(MediaControls, TimeLeftRunsDownFromTheSampleAndStopsAtZero) {
    const MediaProgress progress{30, 60, kNow};
    EXPECT_DOUBLE_EQ(mediaRemaining(progress, kNow), 30);
    // Time left is derived from the sample's age: 30 seconds minus 10 gives 20, and after 100
    // seconds it stays at 0 instead of going to -70.
    EXPECT_DOUBLE_EQ(mediaRemaining(progress, kNow + std::chrono::seconds(10)), 20);
    EXPECT_DOUBLE_EQ(mediaRemaining(progress, kNow + std::chrono::seconds(100)), 0);
}

TEST(MediaControls, TheScriptPicksTheLongestPlayingMedia) {
    const auto& script = mediaProgressScript();
    // Searches the script's text for the parts it relies on; the script itself is not run here.
    for (const char* part : {"video, audio", "paused", "ended", "Number.isFinite", "JSON.stringify"})
        EXPECT_NE(script.find(part), std::string::npos) << part;
}

TEST(MediaControls, VolumeSteps) {
    struct Case {
        double value;
        std::optional<double> rounded;
    };
    // Volumes are rounded to hundredths and held between 0 and 1, so 0.456 gives 0.46 and 1.7
    // gives 1. Infinity is refused like NaN and not clamped to 1.
    for (const auto& c : std::vector<Case>{{0.004, 0.0}, {0.996, 1.0}, {0.5, 0.5}, {0.456, 0.46}, {1.7, 1.0}, {-0.3, 0.0},
                                           {std::nan(""), std::nullopt}, {INFINITY, std::nullopt}})
        EXPECT_EQ(roundedVolume(c.value), c.rounded) << c.value;
}

TEST(MediaControls, VolumeChangesMuteAtZeroAndUnmuteWhenLeavingIt) {
    struct Case {
        const char* name;
        double oldVolume;
        bool oldMuted;
        double v;
        bool changes;
        // Three outcomes are kept apart: true mutes, false unmutes, and no value means the mute
        // state is not to be touched.
        std::optional<bool> setsMuted;
    };
    // Setting a muted tab to 0.7 again counts as a change because it unmutes, whereas the same
    // value on an audible tab does nothing. Dragging a muted tab to zero changes the volume but
    // must not unmute it.
    const std::vector<Case> cases = {
        {"down to zero mutes", 1.0, false, 0.0, true, true},
        {"up from zero unmutes", 0.0, false, 0.5, true, false},
        {"moving a muted tab unmutes", 0.7, true, 0.4, true, false},
        {"the same value on a muted tab unmutes", 0.7, true, 0.7, true, false},
        {"the same value changes nothing", 0.7, false, 0.7, false, std::nullopt},
        {"between two audible values no mute call", 0.7, false, 0.3, true, std::nullopt},
        {"muted to zero stays silent", 0.7, true, 0.0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto change = volumeChange(c.oldVolume, c.oldMuted, c.v);
        EXPECT_EQ(change.changes, c.changes) << c.name;
        EXPECT_EQ(change.setsMuted, c.setsMuted) << c.name;
        // The requested volume is returned even when nothing changes, so callers must look at the
        // changes flag and not at the volume.
        EXPECT_EQ(change.volume, c.v) << c.name;
    }
}

TEST(MediaControls, MuteToggleKeepsTheVolume) {
    struct Case {
        double volume;
        bool muted;
        MuteToggle expected;
    };
    // At zero volume, unmuting alone would stay silent. The toggle therefore turns sound on at
    // full volume, whether or not the tab was muted.
    for (const auto& c : std::vector<Case>{{0.6, false, {true, 0.6}}, {0.6, true, {false, 0.6}}, {0.0, false, {false, 1.0}},
                                           {0.0, true, {false, 1.0}}}) {
        const auto result = toggledMute(c.volume, c.muted);
        EXPECT_EQ(result.mutesAudio, c.expected.mutesAudio) << c.volume << c.muted;
        EXPECT_EQ(result.volume, c.expected.volume) << c.volume << c.muted;
    }
}

TEST(MediaControls, CaptureButtonPausesAnActiveCaptureAndResumesOtherwise) {
    EXPECT_EQ(toggledCapture(CaptureState::active), CaptureState::muted);
    EXPECT_EQ(toggledCapture(CaptureState::muted), CaptureState::active);
    // With no capture running the button still asks for an active one, so only the active state
    // leads to muted.
    EXPECT_EQ(toggledCapture(CaptureState::none), CaptureState::active);
}

}  // namespace
}  // namespace quenmar
