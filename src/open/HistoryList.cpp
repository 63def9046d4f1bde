/*
 * Turns stored items into the history window's rows. itemVisits makes one visit per item with its
 * search text already folded, listedVisits orders those visits and drops repeated pages, and
 * makeRows filters them by the folded query and puts a day row before each new day. RowLayout then
 * gives the rows their vertical positions, which scrollAnchor and restoredScroll use to hold the
 * view still when the rows are replaced. The functions keep no state between calls, but makeRows
 * depends on listedVisits having removed null visits and sorted the rest.
 */
#include "open/HistoryList.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "base/UrlText.h"
#include "data/HistoryStore.h"
#include "foundation/LocalCalendar.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {

// Seconds between 1970-01-01 and 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978'307'200.0;
// Stands between the folded fields, so that a query without this character cannot match the end of
// one field joined to the start of the next.
constexpr char kSearchFieldSeparator = '\x1f';

std::string dayTitleText(Date start) {
    // Full date: weekday, day, month and year, with the locale's names.
    return local_calendar::format(start, QM_TR("%A, %-d %B %Y", "History window: the date of a day heading (strftime format)"));
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Day starts of consecutive visits repeat: one calendar computation per day, not per visit, and the
// day is handed out by reference so that a visit of a day already listed costs a comparison.
class DayCalculator {
public:
    explicit DayCalculator(Date now)
        : todayStart_(local_calendar::dayStart(now)), yesterdayStart_(local_calendar::addDays(todayStart_, -1)),
          todayDay_{todayStart_, QM_TR("Today", "History window")} {}

    // The result refers into this object: a call that computes another day overwrites cached_, so
    // a caller must copy what it keeps.
    const HistoryDay& day(std::optional<Date> visitedAt) {
        // A visit without a date counts as today, and so does one dated after now, as there is no
        // upper bound.
        if (!visitedAt || *visitedAt >= todayStart_) return todayDay_;
        if (cached_ && *visitedAt >= cached_->start && *visitedAt < cachedEnd_) return *cached_;
        const Date startDate = local_calendar::dayStart(*visitedAt);
        cached_ = HistoryDay{startDate, startDate == yesterdayStart_ ? QM_TR("Yesterday", "History window") : dayTitleText(startDate)};
        // The next local midnight ends the day (23 or 25 hours away on a daylight-saving switch).
        cachedEnd_ = local_calendar::addDays(startDate, 1);
        return *cached_;
    }

private:
    // Must stay declared before the next two members: members are initialized in declaration
    // order, and both are computed from this one.
    Date todayStart_;
    Date yesterdayStart_;
    HistoryDay todayDay_;
    std::optional<HistoryDay> cached_;
    Date cachedEnd_;
};

// "caf%C3%A9" becomes "café", while "caf%E4" decodes to a lone byte that is not UTF-8 and is
// returned still escaped.
std::string decodedAddress(const std::string& absolute) {
    gchar* decoded = g_uri_unescape_string(absolute.c_str(), nullptr);
    // GLib gives null for a malformed escape and for an encoded NUL (%00).
    if (!decoded) return absolute;
    std::string result = decoded;
    g_free(decoded);
    // Escapes that decode to bytes that are no text stay as they were.
    if (!g_utf8_validate(result.data(), static_cast<gssize>(result.size()), nullptr)) return absolute;
    return result;
}

}  // namespace

// A visit is keyed by its page, which is unique as long as the rows hold one visit per page. A day
// is keyed by its start in seconds since 2001: a start at 978393600 Unix time gives
// "day:86400.000000".
std::string HistoryRow::key() const {
    if (isVisit()) return "visit:" + visit->url.str();
    const double seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(day.start.time_since_epoch()).count()) / 1e6 -
                           kReferenceDateOffset;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return std::string("day:") + text;
}

namespace history_list {

std::string foldForSearch(const std::string& utf8) {
    // ASCII text has no diacritics to strip, so the costlier Unicode steps are skipped.
    if (isAscii(utf8)) return url_text::asciiLower(utf8);
    // The GLib calls below require valid UTF-8.
    const std::string valid = url_text::validUtf8(utf8);
    gchar* folded = g_utf8_casefold(valid.c_str(), static_cast<gssize>(valid.size()));
    // Decomposition splits "é" into "e" and a combining accent; the loop drops the accent, so
    // "Café" ends up as "cafe".
    gchar* decomposed = g_utf8_normalize(folded, -1, G_NORMALIZE_NFKD);
    g_free(folded);
    std::string result;
    if (!decomposed) return valid;
    for (const gchar* p = decomposed; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_type(c) == G_UNICODE_NON_SPACING_MARK) continue;
        // g_unichar_to_utf8 writes up to 6 bytes and no terminator; its return value is the length
        // to append.
        char buffer[6];
        result.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
    }
    g_free(decomposed);
    return result;
}

std::optional<HistoryVisit> visit(const QMItem& item) {
    auto url = Url::parse(item.content());
    if (!url || !url->isWeb()) return std::nullopt;
    HistoryVisit result{*url, url_text::trimmed(item.title.value_or("")), decodedAddress(url->str()), item.lastVisitedAt, {}};
    // Falls back to the host, then to the address, which keeps the title from being empty. This
    // comes before the search text, which includes the final title.
    if (result.title.empty()) result.title = url->host().empty() ? result.address : url->host();
    // Both forms of the address are searchable: for one containing "caf%C3%A9", the queries "café"
    // and "caf%C3%A9" both match, since makeRows folds the query in the same way.
    result.searchText = foldForSearch(result.title) + kSearchFieldSeparator + foldForSearch(result.address) + kSearchFieldSeparator +
                        foldForSearch(url->str()) + kSearchFieldSeparator + foldForSearch(url->host());
    return result;
}

std::vector<HistoryVisitRef> itemVisits(const std::vector<QMItemRef>& items) {
    std::vector<HistoryVisitRef> visits;
    visits.reserve(items.size());
    for (const auto& item : items) {
        auto made = item ? visit(*item) : std::nullopt;
        // The null keeps visit i at the position of item i; HistoryWindowModel applies changes by
        // position and relies on this.
        visits.push_back(made ? std::make_shared<const HistoryVisit>(std::move(*made)) : nullptr);
    }
    return visits;
}

std::vector<HistoryVisitRef> listedVisits(const std::vector<HistoryVisitRef>& itemVisits, Date now, bool repeatsPages) {
    std::vector<HistoryVisitRef> visits;
    visits.reserve(itemVisits.size());
    // The history is kept newest first: usually nothing needs sorting.
    bool sorted = true;
    std::optional<Date> last;
    for (const auto& visit : itemVisits) {
        if (!visit) continue;
        // An undated visit sorts as if made now, which agrees with DayCalculator listing it under
        // today.
        const Date date = visit->visitedAt.value_or(now);
        if (last && date > *last) sorted = false;
        last = date;
        visits.push_back(visit);
    }
    // Equal dates keep their stored order.
    if (!sorted) {
        std::stable_sort(visits.begin(), visits.end(),
                         [now](const HistoryVisitRef& a, const HistoryVisitRef& b) { return a->visitedAt.value_or(now) > b->visitedAt.value_or(now); });
    }
    // Passing false is the caller's promise that no page occurs twice; repeats would then stay in
    // the list.
    if (!repeatsPages) return visits;
    // Comes after the sort so that the visit kept is the newest: A at 10:00, B at 9:00 and A at
    // 8:00 leave the first two.
    std::unordered_set<std::string_view> seen;
    seen.reserve(visits.size());
    // The views stay valid: every visit is held by itemVisits.
    std::erase_if(visits, [&](const HistoryVisitRef& visit) { return !seen.insert(visit->url.str()).second; });
    return visits;
}

std::vector<HistoryVisitRef> makeVisits(const std::vector<QMItemRef>& items, Date now) { return listedVisits(itemVisits(items), now); }

// Returned by value: the day is copied before the temporary calculator holding it is destroyed.
HistoryDay day(std::optional<Date> visitedAt, Date now) { return DayCalculator(now).day(visitedAt); }

// Expects non-null visits, newest first. A heading is added whenever the day differs from that of
// the previous listed visit, so unsorted visits would repeat headings.
std::vector<HistoryRow> makeRows(const std::vector<HistoryVisitRef>& visits, const std::string& query, Date now) {
    const std::string folded = foldForSearch(query);
    DayCalculator days(now);
    std::vector<HistoryRow> rows;
    rows.reserve(visits.size() + 64);
    std::optional<Date> currentDay;
    for (const auto& visit : visits) {
        // Skipping before the heading is made means a day without matches gets no heading. A query
        // that folds to nothing lists every visit.
        if (!folded.empty() && visit->searchText.find(folded) == std::string::npos) continue;
        const HistoryDay& day = days.day(visit->visitedAt);
        if (!currentDay || *currentDay != day.start) {
            currentDay = day.start;
            rows.push_back(HistoryRow::makeDay(day));
        }
        rows.push_back(HistoryRow::makeVisit(visit));
    }
    return rows;
}

// Picks the nearest remaining page below the last deleted one, else the nearest above. With A, B,
// C, D listed, deleting B and C selects D; deleting B and D selects C.
std::optional<Url> selectionAfterDeleting(const std::vector<Url>& deleted, const std::vector<HistoryRow>& rows) {
    const std::set<Url> gone(deleted.begin(), deleted.end());
    std::vector<const Url*> listed;
    for (const auto& row : rows) {
        if (row.isVisit()) listed.push_back(&row.visit->url);
    }
    std::optional<std::size_t> lastDeleted;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (gone.count(*listed[i])) lastDeleted = i;
    }
    if (!lastDeleted) return std::nullopt;
    for (std::size_t i = *lastDeleted + 1; i < listed.size(); ++i) {
        if (!gone.count(*listed[i])) return *listed[i];
    }
    // The test reads i before decrementing it, so the walk starts just above the last deleted page
    // and ends after index 0 without wrapping.
    for (std::size_t i = *lastDeleted; i-- > 0;) {
        if (!gone.count(*listed[i])) return *listed[i];
    }
    return std::nullopt;
}

std::vector<Url> urlsForRow(const std::vector<HistoryRow>& rows, long row, const std::vector<Url>& selectedURLs,
                            const std::set<long>& selectedRows) {
    // The sign is checked before the cast, which would turn a negative row into a huge index.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size() || !rows[static_cast<std::size_t>(row)].isVisit()) return {};
    if (selectedRows.count(row)) return selectedURLs;
    return {rows[static_cast<std::size_t>(row)].visit->url};
}

std::string timeText(std::optional<Date> visitedAt) {
    if (!visitedAt) return {};
    return local_calendar::format(*visitedAt, QM_TR("%H:%M", "History window: the time of a visit (strftime format)"));
}

std::string clipboardText(const std::vector<Url>& urls) {
    std::string text;
    for (const auto& url : urls) {
        if (!text.empty()) text += '\n';
        text += url.str();
    }
    return text;
}

bool clearHistory(std::vector<QMItemRef>& items, std::optional<int> days, Date now) {
    if (days && *days < 1) return false;
    std::optional<Date> cutoff;
    // Counts back in whole 24-hour spans from now, not from midnight. Widening first matters:
    // 24,856 days are already more seconds than a 32-bit int holds.
    if (days) cutoff = now - std::chrono::seconds(static_cast<long long>(*days) * 86'400);
    return SystemService::removeHistoryEntries(items, [&](const QMItem& item) { return item.isHistoryEntry(cutoff); });
}

// A day row followed by two visits gives tops 0, 30, 74 and 118, where 118 is the total height.
RowLayout::RowLayout(const std::vector<HistoryRow>& rows) {
    tops_.reserve(rows.size() + 1);
    double y = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        tops_.push_back(y);
        if (rows[i].isDay()) dayRows_.push_back(i);
        y += rows[i].isDay() ? kHistoryDayRowHeight : kHistoryVisitRowHeight;
    }
    tops_.push_back(y);
}

std::optional<std::size_t> RowLayout::rowAt(double y) const {
    if (tops_.size() < 2 || y < 0 || y >= tops_.back()) return std::nullopt;
    // Finds the first top beyond y and steps back one. With tops 0, 30, 74, 118, y = 30 finds
    // index 2 and returns row 1, so a boundary belongs to the row below it.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    return static_cast<std::size_t>(it - tops_.begin()) - 1;
}

std::optional<std::size_t> RowLayout::nextDayRow(std::size_t row) const {
    const auto it = std::upper_bound(dayRows_.begin(), dayRows_.end(), row);
    if (it == dayRows_.end()) return std::nullopt;
    return *it;
}

// A day row is its own heading: the search passes entries equal to the row, then steps back one.
std::optional<std::size_t> RowLayout::dayRowOf(std::size_t row) const {
    const auto it = std::upper_bound(dayRows_.begin(), dayRows_.end(), row);
    if (it == dayRows_.begin()) return std::nullopt;
    return *(it - 1);
}

std::optional<ScrollAnchor> scrollAnchor(const std::vector<HistoryRow>& rows, const RowLayout& layout, double visibleTop) {
    // A position above the list is clamped to find row 0, but the offset below keeps the negative
    // value.
    const auto row = layout.rowAt(std::max(0.0, visibleTop));
    if (!row || *row >= rows.size()) return std::nullopt;
    return ScrollAnchor{rows[*row].key(), visibleTop - layout.top(*row)};
}

std::optional<double> restoredScroll(const std::vector<HistoryRow>& rows, const RowLayout& layout, const ScrollAnchor& anchor,
                                     double pageSize) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key() != anchor.key) continue;
        // The limit is kept at zero or more because std::clamp needs its bounds in order. With
        // height 500 and page size 400 it is 100, so a row now at 104 with offset 10 scrolls to
        // 100 instead of 114.
        const double limit = std::max(0.0, layout.height() - pageSize);
        return std::clamp(layout.top(i) + anchor.offset, 0.0, limit);
    }
    return std::nullopt;
}

}  // namespace history_list
}  // namespace quenmar
