#pragma once
// The history window's list: visits made from the stored items (newest first, one per page), grouped
// under day headings and narrowed by a search text, with the keys, heights and deletion rule the
// window keeps its scroll position and selection by. Everything here takes "now" as an argument.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/QMItem.h"
#include "foundation/Scheduler.h"
#include "foundation/Url.h"

namespace quenmar {

struct HistoryVisit {
    Url url;
    std::string title;    // never empty
    std::string address;  // the absolute address with its percent escapes decoded
    std::optional<Date> visitedAt;
    // Title, address, absolute address and host, folded for the search, one after another.
    std::string searchText;
};
using HistoryVisitRef = std::shared_ptr<const HistoryVisit>;

struct HistoryDay {
    Date start;
    std::string title;  // "Today", "Yesterday" or the full date
    bool operator==(const HistoryDay& other) const { return start == other.start && title == other.title; }
};

struct HistoryRow {
    enum class Kind { day, visit };
    Kind kind;
    HistoryDay day;         // for a day row
    HistoryVisitRef visit;  // for a visit row

    static HistoryRow makeDay(HistoryDay day) { return {Kind::day, std::move(day), nullptr}; }
    static HistoryRow makeVisit(HistoryVisitRef visit) { return {Kind::visit, {}, std::move(visit)}; }
    bool isDay() const { return kind == Kind::day; }
    bool isVisit() const { return kind == Kind::visit; }
    // Identifies the row across reloads within one run.
    std::string key() const;
};

inline constexpr int kHistoryDayRowHeight = 30;
inline constexpr int kHistoryVisitRowHeight = 44;

namespace history_list {

// Lower case, without diacritics: the form in which titles, addresses and queries are compared.
std::string foldForSearch(const std::string& utf8);

std::optional<HistoryVisit> visit(const QMItem& item);
// One visit per item (null for an item that is no visit), in the items' order.
std::vector<HistoryVisitRef> itemVisits(const std::vector<QMItemRef>& items);
// The visits listed for the items' visits: newest first (equal dates in their order), one per page.
// Without repeated pages the check for them is skipped.
std::vector<HistoryVisitRef> listedVisits(const std::vector<HistoryVisitRef>& itemVisits, Date now, bool repeatsPages = true);
std::vector<HistoryVisitRef> makeVisits(const std::vector<QMItemRef>& items, Date now);
HistoryDay day(std::optional<Date> visitedAt, Date now);
// query: already trimmed.
std::vector<HistoryRow> makeRows(const std::vector<HistoryVisitRef>& visits, const std::string& query, Date now);
// The page to select after the given pages are deleted from the listed rows.
std::optional<Url> selectionAfterDeleting(const std::vector<Url>& deleted, const std::vector<HistoryRow>& rows);

// The pages a click or context menu on one row applies to: the whole selection when the row is part of
// it, else the row's own page; nothing for a day row or an index outside the rows.
std::vector<Url> urlsForRow(const std::vector<HistoryRow>& rows, long row, const std::vector<Url>& selectedURLs,
                            const std::set<long>& selectedRows);
// The time of day of a visit in the user's locale; empty without a date.
std::string timeText(std::optional<Date> visitedAt);
// The addresses put on the clipboard: one per line, no line end after the last.
std::string clipboardText(const std::vector<Url>& urls);

// Removes page entries last visited before now minus the days (every page entry without days);
// reports whether it removed anything. Days below 1 remove nothing.
bool clearHistory(std::vector<QMItemRef>& items, std::optional<int> days, Date now);

// Fixed row heights: where rows stand in the list, top down.
class RowLayout {
public:
    explicit RowLayout(const std::vector<HistoryRow>& rows);
    double top(std::size_t row) const { return tops_[row]; }
    double height() const { return tops_.back(); }
    // The row under a vertical position; nothing past the end.
    std::optional<std::size_t> rowAt(double y) const;
    // The first day row after the given row.
    std::optional<std::size_t> nextDayRow(std::size_t row) const;
    // The day row the given row is listed under.
    std::optional<std::size_t> dayRowOf(std::size_t row) const;
    // Every day row, ascending.
    const std::vector<std::size_t>& dayRows() const { return dayRows_; }

private:
    std::vector<double> tops_;  // one more than rows: the last is the total height
    std::vector<std::size_t> dayRows_;
};

struct ScrollAnchor {
    std::string key;
    double offset = 0;  // the visible top minus the row's top
};
std::optional<ScrollAnchor> scrollAnchor(const std::vector<HistoryRow>& rows, const RowLayout& layout, double visibleTop);
// The visible top that puts the anchor's row at the same distance again; nothing when the row is gone.
std::optional<double> restoredScroll(const std::vector<HistoryRow>& rows, const RowLayout& layout, const ScrollAnchor& anchor,
                                     double pageSize);

}  // namespace history_list

}  // namespace quenmar
