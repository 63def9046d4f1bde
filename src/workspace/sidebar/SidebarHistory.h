#pragma once
// The sidebar's History section: recent visits in day buckets of the local calendar and, within a
// day, in groups by site; the rows listed for a search; the visits a "Delete Items Below" covers and
// the day the section's heading shows.
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/HistoryStore.h"
#include "foundation/Scheduler.h"
#include "foundation/Url.h"
#include "workspace/sidebar/SidebarRowContent.h"
#include "workspace/sidebar/SidebarSearch.h"

namespace quenmar::sidebar {

struct HistoryDay {
    std::string key;                   // "today", "yesterday" or "day:" + seconds since 1970 of its start
    std::optional<std::string> title;  // none for today
    Date start;                        // local midnight
    bool operator==(const HistoryDay&) const = default;
};

HistoryDay historyDay(std::optional<Date> visitedAt, Date now);
// The host in lower case without dots at either end and without one leading "www."; "Local Files" for
// a file without a host, "Other Pages" for any other address without one.
std::string historyDomainKey(const Url& url);
// The same scheme, host and port with path "/"; nothing for files and addresses without a host.
std::optional<Url> siteRootURL(const Url& url);
WorkspaceImage firstFavicon(const std::vector<WorkspaceRecentSummary>& visits);

// A history item as the sidebar lists it: titled by its stored title, else its host, else its address
// text. Nothing for an item whose address does not parse.
std::optional<WorkspaceRecentSummary> recentSummary(const QMItem& item, WorkspaceImage favicon = nullptr);
// The history's pages (web pages, local files and other addresses, not scripts or inline data) in stored
// order, without icons. It touches nothing shared,
// so a long history can be summarised off the main thread.
std::vector<WorkspaceRecentSummary> recentVisits(const HistoryList& history);

struct HistoryGroup {
    std::size_t day;                   // index into the grouping's days
    std::string domain;
    std::vector<std::size_t> visits;   // indices into the grouping's visits, in input order
};

struct HistoryRow {
    enum class Kind { day, domain, visit };
    Kind kind = Kind::visit;
    std::size_t index = 0;             // into days(), groups() or visits() by kind
    std::vector<std::size_t> visits;   // a domain row: the visits listed under it
};

class HistoryGrouping {
public:
    HistoryGrouping() = default;
    // Walks the visits in order; a repeated address keeps only its first visit.
    HistoryGrouping(std::vector<WorkspaceRecentSummary> visits, Date now);

    const std::vector<HistoryDay>& days() const { return days_; }  // newest first
    const std::vector<HistoryGroup>& groups() const { return groups_; }  // in order of first visit
    const WorkspaceRecentSummary& visit(std::size_t index) const { return visits_[index]; }
    bool hasHistory() const { return !groups_.empty(); }
    // "day key|domain"
    std::string groupKey(const HistoryGroup& group) const;
    std::optional<std::size_t> groupIndex(const std::string& groupKey) const;
    // "day:" + day key, "domain:" + group key, "visit:" + address.
    std::string rowKey(const HistoryRow& row) const;
    std::optional<std::size_t> rowIndex(const std::vector<HistoryRow>& rows, const std::string& rowKey) const;
    // The visits of a group, domain row or visit row in summary form.
    std::vector<WorkspaceRecentSummary> visitsOf(const std::vector<std::size_t>& indices) const;

    // Nothing while the search is empty. A site whose key matches lists all its visits of the day,
    // else only the visits whose title, detail or address match; a day without rows has no header,
    // and today never has one.
    std::vector<HistoryRow> rows(const SearchMatcher& search) const;

    // Every visit of the group with that key, including those the search hides.
    std::vector<Url> groupURLs(const std::string& groupKey) const;
    // The addresses listed after the row: a domain row leaves out its own site's visits, a visit row
    // includes the rest of its site.
    std::vector<Url> urlsBelow(const std::vector<HistoryRow>& rows, const std::string& rowKey) const;
    // Whether urlsBelow would list anything, without listing a long history (asked for each row shown).
    bool hasURLsBelow(const std::vector<HistoryRow>& rows, const std::string& rowKey) const;
    // The address a domain or visit row stands for.
    std::optional<Url> rowAddress(const HistoryRow& row) const;

private:
    // Calls `take` with each visit urlsBelow lists, in order, until it answers false.
    void forEachVisitBelow(const std::vector<HistoryRow>& rows, const std::string& rowKey, const std::function<bool(std::size_t visit)>& take) const;

    struct Folded {
        bool done = false;
        std::string title, detail, url;
    };
    bool visitMatches(std::size_t visit, const SearchMatcher& search) const;
    bool domainMatches(std::size_t group, const SearchMatcher& search) const;

    std::vector<WorkspaceRecentSummary> visits_;
    // Folded when a search first looks at the visit's own texts; most searches match by site.
    mutable std::vector<Folded> folded_;
    std::vector<HistoryDay> days_;
    std::vector<HistoryGroup> groups_;
    // Only site keys with letters beyond ASCII need folding; filled as searches reach them.
    mutable std::unordered_map<std::size_t, std::string> foldedDomains_;
    std::vector<std::vector<std::size_t>> groupsOfDay_;
};

// A search's rows over the history, made in one go off the main thread: grouping a long history and
// matching it both take longer than a frame.
struct HistorySearchResult {
    HistoryGrouping grouping;
    SearchMatcher search;
    std::vector<HistoryRow> rows;
};
HistorySearchResult searchHistory(const HistoryList& history, SearchMatcher search, Date now);

// Day headers are 24 high, site and visit rows 44.
int historyRowHeight(const HistoryRow& row);
struct HistoryTopRow {
    std::size_t index;
    bool startsInView;  // the row begins at or below the visible area's top edge
};
// The row one point below the top of the visible area, measured from the first row's top.
std::optional<HistoryTopRow> historyTopRow(const std::vector<HistoryRow>& rows, double visibleTop);

// The heading of the History section: the title of the nearest day row at or above the topmost visible
// row; a day row that starts inside the visible area hands over to the row above it. Nothing means
// "History".
std::optional<std::string> historyHeadingTitle(const HistoryGrouping& grouping, const std::vector<HistoryRow>& rows,
                                               std::optional<std::size_t> topRow, bool topRowStartsInView);

}  // namespace quenmar::sidebar
