/*
 * Computes countdown values and target times for schedules. Callers pass in the current time, so
 * the results depend on no clock read here. Fractions run from 1 down to 0, and media countdowns
 * age the last sample by the time passed since it was taken. Time-of-day targets are worked out on
 * the calendar of a GLib time zone, with small owner types releasing the GLib objects on each
 * return path.
 */
#include "web/TabSchedules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glib.h>

#include "foundation/Localization.h"

namespace quenmar {
namespace {
double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }
}  // namespace

const std::array<ScheduleDurationPreset, 7>& scheduleDurationPresets() {
    // Built on the first call and then kept, so the titles stay in the language in use at that
    // moment.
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
    // Tests the rounded value, so 3599.5 seconds becomes 3600 and shows as "1:00:00", not "60:00".
    if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
    }
    return std::string(text);
}

double scheduleFraction(const SidebarSchedule& schedule, Date now) {
    const double total = secondsBetween(schedule.start, schedule.deadline);
    // Also covers a deadline before the start, and keeps the division below from dividing by zero.
    if (!(total > 0)) return 0;
    return std::clamp(secondsBetween(now, schedule.deadline) / total, 0.0, 1.0);
}

std::optional<double> countdownFraction(const TabScheduleState& tab, Date now) {
    // A timed unload takes precedence over waiting for the sound to end.
    if (tab.unloadSchedule) return scheduleFraction(*tab.unloadSchedule, now);
    if (tab.unloadsWhenSoundEnds && tab.mediaProgress && tab.mediaProgress->duration > 0) {
        // With 90 seconds remaining of 120, sampled 30 seconds ago, 60 are left and the share is
        // 0.5.
        const double left = tab.mediaProgress->remaining - secondsBetween(tab.mediaProgress->sampledAt, now);
        return std::clamp(left / tab.mediaProgress->duration, 0.0, 1.0);
    }
    return std::nullopt;
}

TabScheduleSummary summarizeTabSchedule(const TabScheduleState& tab, Date now) {
    TabScheduleSummary summary;
    // The timer flag can be true while the countdown is empty: a tab waiting for its sound to end
    // may have no media sample yet.
    summary.hasUnloadTimer = tab.unloadSchedule.has_value() || tab.unloadsWhenSoundEnds;
    summary.countdown = countdownFraction(tab, now);
    if (tab.mediaProgress) {
        summary.mediaRemaining = std::max(0.0, tab.mediaProgress->remaining - secondsBetween(tab.mediaProgress->sampledAt, now));
    }
    // Not clamped, unlike the media time: it turns negative once the deadline has passed, which
    // `formatRemainingTime` shows as zero.
    if (tab.unloadSchedule) summary.unloadRemaining = secondsBetween(now, tab.unloadSchedule->deadline);
    return summary;
}

PinScheduleSummary summarizePinSchedule(const std::optional<SidebarSchedule>& openSchedule, Date now) {
    if (!openSchedule) return {};
    return {scheduleFraction(*openSchedule, now), secondsBetween(now, openSchedule->deadline)};
}

namespace {
// Owns one zone reference. The zone is null when GLib does not know the identifier.
struct TimeZoneRef {
    GTimeZone* zone;
    explicit TimeZoneRef(const std::string& identifier)
        : zone(identifier.empty() ? g_time_zone_new_local() : g_time_zone_new_identifier(identifier.c_str())) {}
    ~TimeZoneRef() {
        if (zone) g_time_zone_unref(zone);
    }
};
struct DateTimeRef {
    GDateTime* value;
    explicit DateTimeRef(GDateTime* dateTime) : value(dateTime) {}
    // A copy would release the same GLib object twice. Functions can still return this type by
    // value, because the result is constructed in place.
    DateTimeRef(const DateTimeRef&) = delete;
    ~DateTimeRef() {
        if (value) g_date_time_unref(value);
    }
};
DateTimeRef toDateTime(Date date, GTimeZone* zone) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
    // GLib takes whole seconds here, so the fraction of a second is dropped.
    DateTimeRef utc(g_date_time_new_from_unix_utc(microseconds / 1000000));
    if (!utc.value) return DateTimeRef(nullptr);
    return DateTimeRef(g_date_time_to_timezone(utc.value, zone));
}
Date fromDateTime(GDateTime* dateTime) { return Date(std::chrono::seconds(g_date_time_to_unix(dateTime))); }
}  // namespace

std::optional<Date> nextTimeOfDay(int hour, int minute, Date now, const std::string& timeZone) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    TimeZoneRef zone(timeZone);
    if (!zone.zone) return std::nullopt;
    DateTimeRef today = toDateTime(now, zone.zone);
    if (!today.value) return std::nullopt;
    DateTimeRef candidate(g_date_time_new(zone.zone, g_date_time_get_year(today.value), g_date_time_get_month(today.value),
                                          g_date_time_get_day_of_month(today.value), hour, minute, 0));
    if (!candidate.value) return std::nullopt;
    const Date candidateDate = fromDateTime(candidate.value);
    // Strictly later: asking for 21:30 at exactly 21:30:00 gives tomorrow, not a schedule that is
    // due at once.
    if (candidateDate > now) return candidateDate;
    // Adds a calendar day and not 86400 seconds, so the hour stays the same across a daylight
    // saving change.
    DateTimeRef tomorrow(g_date_time_add_days(candidate.value, 1));
    return tomorrow.value ? fromDateTime(tomorrow.value) : candidateDate;
}

std::pair<int, int> hourAndMinute(Date date, const std::string& timeZone) {
    TimeZoneRef zone(timeZone);
    DateTimeRef local = toDateTime(date, zone.zone);
    // A date that cannot be converted yields the same pair as midnight.
    if (!local.value) return {0, 0};
    return {g_date_time_get_hour(local.value), g_date_time_get_minute(local.value)};
}

std::optional<MediaProgress> makeMediaProgress(double remaining, double duration, Date sampledAt) {
    // Zero is accepted for both. A zero duration passes here, and `countdownFraction` then gives
    // no share for it.
    if (!std::isfinite(remaining) || !std::isfinite(duration) || remaining < 0 || duration < 0) return std::nullopt;
    return MediaProgress{remaining, duration, sampledAt};
}

}  // namespace quenmar
