#pragma once
// Schedules that unload (or close) a tab, or open a pinned site, after a delay, at a time of day, or when
// the page's sound ends; their presets, texts and countdown values.
#include <array>
#include <optional>
#include <string>
#include <variant>

#include "foundation/Scheduler.h"

namespace quenmar {

struct SidebarSchedule {
    Date start;
    Date deadline;
    bool operator==(const SidebarSchedule&) const = default;
};

struct SidebarScheduleRequest {
    enum class Kind { after, whenSoundEnds, atTime, cancel };
    Kind kind = Kind::cancel;
    double seconds = 0;  // for `after` only

    static SidebarScheduleRequest after(double seconds) { return {Kind::after, seconds}; }
    static SidebarScheduleRequest whenSoundEnds() { return {Kind::whenSoundEnds, 0}; }
    static SidebarScheduleRequest atTime() { return {Kind::atTime, 0}; }
    static SidebarScheduleRequest cancel() { return {Kind::cancel, 0}; }
    bool operator==(const SidebarScheduleRequest& other) const {
        return kind == other.kind && (kind != Kind::after || seconds == other.seconds);
    }
};

// A sample of the page's playing media.
struct MediaProgress {
    double remaining = 0;  // seconds
    double duration = 0;   // seconds
    Date sampledAt;
};

struct ScheduleDurationPreset {
    std::string title;  // localised
    double seconds;
};
// "1 Minute" … "2 Hours"; a menu item's tag is its index.
const std::array<ScheduleDurationPreset, 7>& scheduleDurationPresets();

// "2:05", "1:02:05"; negative counts as 0; anything that is not a finite number gives nothing.
std::optional<std::string> formatRemainingTime(double seconds);

// What a tab's countdown reads from: its timed unload, or its wait for the sound to end.
struct TabScheduleState {
    std::optional<SidebarSchedule> unloadSchedule;
    bool unloadsWhenSoundEnds = false;
    std::optional<MediaProgress> mediaProgress;
};

// The share of the schedule still to run, 0...1; nothing without a countdown.
std::optional<double> countdownFraction(const TabScheduleState& tab, Date now);
// The share of a single schedule still to run (0 when it spans no time).
double scheduleFraction(const SidebarSchedule& schedule, Date now);

struct TabScheduleSummary {
    bool hasUnloadTimer = false;
    std::optional<double> countdown;
    std::optional<double> mediaRemaining;
    std::optional<double> unloadRemaining;
};
TabScheduleSummary summarizeTabSchedule(const TabScheduleState& tab, Date now);

struct PinScheduleSummary {
    std::optional<double> countdown;
    std::optional<double> openRemaining;
};
PinScheduleSummary summarizePinSchedule(const std::optional<SidebarSchedule>& openSchedule, Date now);

// The next moment at the hour and minute (second 0) in the time zone (the local one when empty): today
// when that is still ahead, else tomorrow. Nothing when no such date can be formed, so that a failure
// never fires a schedule at once.
std::optional<Date> nextTimeOfDay(int hour, int minute, Date now, const std::string& timeZone = "");
// The hour and minute of a date in the time zone.
std::pair<int, int> hourAndMinute(Date date, const std::string& timeZone = "");

// A media sample from a page is taken only when both numbers are finite and not negative.
std::optional<MediaProgress> makeMediaProgress(double remaining, double duration, Date sampledAt);

}  // namespace quenmar
