#include "web/TabSchedules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Localization.h"

namespace quenmar {
namespace {
double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }
}  // namespace

const std::array<ScheduleDurationPreset, 7>& scheduleDurationPresets() {
    static const std::array<ScheduleDurationPreset, 7> presets = {{
        {QM_TR("1 Minute", "Workspace interface"), 60},
        {QM_TR("5 Minutes", "Workspace interface"), 300},
        {QM_TR("10 Minutes", "Workspace interface"), 600},
        {QM_TR("20 Minutes", "Workspace interface"), 1200},
        {QM_TR("30 Minutes", "Workspace interface"), 1800},
        {QM_TR("1 Hour", "Workspace interface"), 3600},
        {QM_TR("2 Hours", "Workspace interface"), 7200},
    }};
    return presets;
}

std::optional<std::string> formatRemainingTime(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    // Rounded half up; clamp far below the range where the integer conversion could overflow.
    const double rounded = std::floor(std::min(std::max(seconds, 0.0), 1e15) + 0.5);
    const auto whole = static_cast<long long>(rounded);
    char text[64];
    if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
    }
    return std::string(text);
}

double scheduleFraction(const SidebarSchedule& schedule, Date now) {
    const double total = secondsBetween(schedule.start, schedule.deadline);
    if (!(total > 0)) return 0;
    return std::clamp(secondsBetween(now, schedule.deadline) / total, 0.0, 1.0);
}

std::optional<double> countdownFraction(const TabScheduleState& tab, Date now) {
    if (tab.unloadSchedule) return scheduleFraction(*tab.unloadSchedule, now);
    if (tab.unloadsWhenSoundEnds && tab.mediaProgress && tab.mediaProgress->duration > 0) {
        const double left = tab.mediaProgress->remaining - secondsBetween(tab.mediaProgress->sampledAt, now);
        return std::clamp(left / tab.mediaProgress->duration, 0.0, 1.0);
    }
    return std::nullopt;
}

TabScheduleSummary summarizeTabSchedule(const TabScheduleState& tab, Date now) {
    TabScheduleSummary summary;
    summary.hasUnloadTimer = tab.unloadSchedule.has_value() || tab.unloadsWhenSoundEnds;
    summary.countdown = countdownFraction(tab, now);
    if (tab.mediaProgress) {
        summary.mediaRemaining = std::max(0.0, tab.mediaProgress->remaining - secondsBetween(tab.mediaProgress->sampledAt, now));
    }
    if (tab.unloadSchedule) summary.unloadRemaining = secondsBetween(now, tab.unloadSchedule->deadline);
    return summary;
}

PinScheduleSummary summarizePinSchedule(const std::optional<SidebarSchedule>& openSchedule, Date now) {
    if (!openSchedule) return {};
    return {scheduleFraction(*openSchedule, now), secondsBetween(now, openSchedule->deadline)};
}

std::optional<MediaProgress> makeMediaProgress(double remaining, double duration, Date sampledAt) {
    if (!std::isfinite(remaining) || !std::isfinite(duration) || remaining < 0 || duration < 0) return std::nullopt;
    return MediaProgress{remaining, duration, sampledAt};
}

}  // namespace quenmar
