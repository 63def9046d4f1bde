#pragma once
// Days of the user's local calendar, daylight-saving changes included.
#include <string>

#include "foundation/Scheduler.h"

namespace quenmar::local_calendar {

// The local midnight that starts the day holding the time.
Date dayStart(Date time);
// The start of the day that many calendar days away (23 or 25 hours per day across a change of clocks).
Date addDays(Date dayStart, int days);
// The local time written with a strftime-like format (GLib's conversions).
std::string format(Date time, const std::string& format);
// Whole seconds since 1970-01-01 UTC, rounded towards minus infinity.
long long unixSeconds(Date time);

}  // namespace quenmar::local_calendar
