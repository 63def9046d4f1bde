/*
 * Finds the bounds of local days and formats local times through GLib. The day functions rebuild
 * midnight from a time's year, month and day instead of subtracting hours, so days of 23 or 25
 * hours come out right.
 */
#include "foundation/LocalCalendar.h"

#include <glib.h>

#include <chrono>
#include <memory>

namespace quenmar::local_calendar {
namespace {

struct DateTimeUnref {
    void operator()(GDateTime* value) const {
        if (value) g_date_time_unref(value);
    }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

DateTimePtr localTime(Date time) { return DateTimePtr(g_date_time_new_from_unix_local(unixSeconds(time))); }

Date startOf(GDateTime* time) {
    DateTimePtr start(g_date_time_new_local(g_date_time_get_year(time), g_date_time_get_month(time),
                                            g_date_time_get_day_of_month(time), 0, 0, 0));
    return Date(std::chrono::seconds(g_date_time_to_unix(start.get())));
}

}  // namespace

// Floors instead of truncating: half a second before 1970 gives -1, where 0 would already belong
// to the next day.
long long unixSeconds(Date time) { return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count(); }

Date dayStart(Date time) { return startOf(localTime(time).get()); }

Date addDays(Date start, int days) {
    // Moves by calendar days, not blocks of 24 hours; a negative count goes back.
    DateTimePtr moved(g_date_time_add_days(localTime(start).get(), days));
    return startOf(moved.get());
}

std::string format(Date time, const std::string& format) {
    gchar* text = g_date_time_format(localTime(time).get(), format.c_str());
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

}  // namespace quenmar::local_calendar
