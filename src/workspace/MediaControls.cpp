/*
 * Works out what the media controls show and do, without touching a page or device itself. The
 * script's JSON result is turned into a timed sample, from which the remaining time is later
 * counted down. The volume, mute and capture functions take the current state and return the next
 * one for the caller to apply.
 */
#include "workspace/MediaControls.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

namespace quenmar {

// Picks the playing element with the most time left, so a short clip does not hide a long film.
// Live streams have an infinite duration and are skipped. With nothing suitable the result is the
// text "null", which mediaProgressFromResult() turns into nullopt.
const std::string& mediaProgressScript() {
    static const std::string script = R"JS((() => {
  let best = null;
  for (const element of document.querySelectorAll("video, audio")) {
    if (element.paused || element.ended) continue;
    const duration = element.duration;
    if (!Number.isFinite(duration) || !(duration > 0)) continue;
    const left = duration - element.currentTime;
    if (best === null || left > best[0]) best = [left, duration];
  }
  return JSON.stringify(best);
})())JS";
    return script;
}

std::optional<MediaProgress> mediaProgressFromResult(const std::string& jsonText, Date sampledAt) {
    const auto value = nlohmann::json::parse(jsonText, nullptr, false);
    if (value.is_discarded() || !value.is_array() || value.size() != 2) return std::nullopt;
    if (!value[0].is_number() || !value[1].is_number()) return std::nullopt;
    const double remaining = value[0].get<double>();
    const double duration = value[1].get<double>();
    if (!(duration > 0)) return std::nullopt;
    return makeMediaProgress(remaining, duration, sampledAt);
}

// Assumes normal playback speed since the sample: 90 seconds left, asked 30 seconds later, gives
// 60, and asked 120 seconds later gives 0.
double mediaRemaining(const MediaProgress& progress, Date now) {
    const double elapsed = std::chrono::duration<double>(now - progress.sampledAt).count();
    return std::max(0.0, progress.remaining - elapsed);
}

// Rounds to whole percent and then clamps: 0.456 becomes 0.46 and 1.7 becomes 1. NaN and
// infinities give nullopt.
std::optional<double> roundedVolume(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return std::clamp(std::round(value * 100) / 100, 0.0, 1.0);
}

// setsMuted is filled only when audibility flips. From 0.5 to 0 it is true; from 0.5 to 0.8 it
// stays unset. Setting 0.5 again on a muted tab at 0.5 still counts as a change and unmutes it.
VolumeChange volumeChange(double oldVolume, bool oldMutesAudio, double v) {
    VolumeChange change;
    change.volume = v;
    if (v == oldVolume && !oldMutesAudio) return change;
    change.changes = true;
    const bool wasSilent = oldVolume <= 0 || oldMutesAudio;
    const bool isSilent = v <= 0;
    if (wasSilent != isSilent) change.setsMuted = isSilent;
    return change;
}

MuteToggle toggledMute(double volume, bool mutesAudio) {
    // Unmuting at volume 0 would stay silent, so the volume goes to 1; a muted 0.3 comes back as
    // 0.3.
    if (mutesAudio || volume <= 0) return {false, volume <= 0 ? 1.0 : volume};
    return {true, volume};
}

CaptureState toggledCapture(CaptureState current) {
    return current == CaptureState::active ? CaptureState::muted : CaptureState::active;
}

}  // namespace quenmar
