#pragma once
// The rules behind a tab's audio and capture controls: reading the page's media sample, the volume
// slider's steps, muting and unmuting, and pausing or resuming capture.
#include <optional>
#include <string>

#include "foundation/Scheduler.h"
#include "web/TabSchedules.h"

namespace quenmar {

// Evaluated in the page: the playing "video, audio" element with the most time left, as the JSON text
// "[left, duration]", or null when none plays with a finite positive duration.
const std::string& mediaProgressScript();

// The page's answer as a sample: only an array of exactly two finite numbers whose duration is above 0
// (and whose time left is not negative) counts; anything else gives nothing, so it is never shown.
std::optional<MediaProgress> mediaProgressFromResult(const std::string& jsonText, Date sampledAt);

// The media time left at a later moment, at least 0.
double mediaRemaining(const MediaProgress& progress, Date now);

// The slider's value to hundredths, within 0...1; nothing for a value that is not a number.
std::optional<double> roundedVolume(double value);

struct VolumeChange {
    bool changes = false;              // the tab's volume or mute state is to be written
    double volume = 1.0;
    std::optional<bool> setsMuted;     // the page's mute call, when silence starts or ends
};
// Setting the volume to v: 0 mutes the page, leaving 0 or a mute unmutes it.
VolumeChange volumeChange(double oldVolume, bool oldMutesAudio, double v);

struct MuteToggle {
    bool mutesAudio = false;
    double volume = 1.0;
};
// Unmutes a muted or silent tab (a silent one at full volume), mutes any other; the volume is kept.
MuteToggle toggledMute(double volume, bool mutesAudio);

enum class CaptureState { none = 0, active = 1, muted = 2 };
// The capture button: active pauses, anything else resumes.
CaptureState toggledCapture(CaptureState current);

}  // namespace quenmar
