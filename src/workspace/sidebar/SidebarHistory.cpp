/*
 * Turns the stored history into the rows of the sidebar's history search. recentVisits makes
 * summaries of the items worth going back to, HistoryGrouping drops repeated addresses and sorts
 * the rest into days and domains, and its rows method lists what a search matches. Rows, groups
 * and days refer to one another by index into the grouping's own arrays, so rows are only
 * meaningful together with the grouping that made them. Text keys identify groups and rows
 * independently of those indices. The functions at the end work on a finished row list to find the
 * row at the top of the view and the day title for it.
 */
#include "workspace/sidebar/SidebarHistory.h"

#include <glib.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <numeric>

#include "foundation/LocalCalendar.h"
#include "foundation/Localization.h"
#include "open/FoldedText.h"

namespace quenmar::sidebar {
namespace {


// Visits come newest first, so consecutive visits mostly share a day: one calendar computation per day.
class DayCalendar {
public:
    explicit DayCalendar(Date now)
        : todayStart_(local_calendar::dayStart(now)), yesterdayStart_(local_calendar::addDays(todayStart_, -1)) {}

    // The reference points into the calendar and a later call may overwrite what it refers to, so
    // callers copy the day if they keep it.
    const HistoryDay& day(std::optional<Date> visitedAt) {
        // A visit without a date, or dated after today, counts as today. Today has no title, and
        // therefore gets no heading row later.
        if (!visitedAt || *visitedAt >= todayStart_) {
            if (!today_) today_ = HistoryDay{"today", std::nullopt, todayStart_};
            return *today_;
        }
        // The cached day covers its start up to, but not including, the next midnight. Visits out
        // of order are still answered correctly; they only cost another computation.
        if (cached_ && *visitedAt >= cached_->start && *visitedAt < cachedEnd_) return *cached_;
        const Date start = local_calendar::dayStart(*visitedAt);
        if (start == yesterdayStart_) {
            cached_ = HistoryDay{"yesterday", workspaceText("Yesterday"), start};
        } else {
            const auto format = QM_TR("%-d %b %Y", "Sidebar history: the date of a day heading (strftime format)");
            cached_ = HistoryDay{"day:" + std::to_string(local_calendar::unixSeconds(start)), local_calendar::format(start, format), start};
        }
        // The next local midnight ends the day: 23 or 25 hours later across a daylight-saving change.
        cachedEnd_ = local_calendar::addDays(start, 1);
        return *cached_;
    }

private:
    Date todayStart_, yesterdayStart_, cachedEnd_;
    std::optional<HistoryDay> today_, cached_;
};

// Open addressing over indices into the caller's own arrays: no allocation per entry.
class FlatIndex {
public:
    // At least twice the capacity, rounded up to a power of two: 100 entries get 256 slots. The
    // power of two makes the mask work as a remainder, and the spare slots guarantee that a probe
    // ends. The table does not grow, so no more than `capacity` entries may be stored.
    explicit FlatIndex(std::size_t capacity) : slots_(std::bit_ceil(std::max<std::size_t>(16, capacity * 2)), kEmpty) {}
    // The stored index for which `same` holds, or nothing after storing `index`.
    template <typename Same>
    std::optional<std::size_t> findOrInsert(std::size_t hash, std::size_t index, Same same) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            if (slots_[i] == kEmpty) {
                slots_[i] = index;
                return std::nullopt;
            }
            if (same(slots_[i])) return slots_[i];
        }
    }

private:
    static constexpr std::size_t kEmpty = std::size_t(-1);
    std::vector<std::size_t> slots_;
};

const std::string& localFilesKey() {
    static const std::string text = workspaceText("Local Files");
    return text;
}

const std::string& otherPagesKey() {
    static const std::string text = workspaceText("Other Pages");
    return text;
}

}  // namespace

HistoryDay historyDay(std::optional<Date> visitedAt, Date now) { return DayCalendar(now).day(visitedAt); }

std::string historyDomainKey(const Url& url) {
    std::string host = url.host();
    bool ascii = true;
    for (char& c : host) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        else c = char(g_ascii_tolower(c));
    }
    // The ASCII loop cannot lower other letters, so a host with any of them is lowered again as
    // UTF-8.
    if (!ascii) {
        gchar* lower = g_utf8_strdown(host.c_str(), gssize(host.size()));
        host = lower;
        g_free(lower);
    }
    const auto first = host.find_first_not_of('.');
    host = first == std::string::npos ? std::string() : host.substr(first, host.find_last_not_of('.') - first + 1);
    if (host.empty()) return url.isFile() ? localFilesKey() : otherPagesKey();
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    return host;
}

std::optional<Url> siteRootURL(const Url& url) {
    if (url.host().empty() || url.isFile()) return std::nullopt;
    // A colon in the host marks an IPv6 address, which needs its brackets back before a port can
    // follow: host ::1 with port 8080 becomes [::1]:8080. A negative port means that the address
    // names none.
    const bool ipv6 = url.host().find(':') != std::string::npos;
    std::string text = url.scheme() + "://" + (ipv6 ? "[" + url.host() + "]" : url.host());
    if (url.port() >= 0) text += ":" + std::to_string(url.port());
    return Url::parse(text + "/");
}

WorkspaceImage firstFavicon(const std::vector<WorkspaceRecentSummary>& visits) {
    for (const auto& visit : visits)
        if (visit.favicon) return visit.favicon;
    return nullptr;
}

std::optional<WorkspaceRecentSummary> recentSummary(const QMItem& item, WorkspaceImage favicon) {
    // A local file is stored by its path.
    auto url = item.type() == "file" ? Url::fromFilePath(item.content()) : Url::parse(item.urlString());
    if (!url) return std::nullopt;
    const std::string address = item.type() == "file" ? url->str() : item.urlString();
    WorkspaceRecentSummary summary{*url, item.title.value_or(""), std::move(favicon), "", item.lastVisitedAt};
    summary.detail = url->host().empty() ? address : url->host();
    // A title that is empty or only blanks is replaced by the detail, which is the host or,
    // without one, the whole address.
    if (summary.title.find_first_not_of(" \t\r\n") == std::string::npos) summary.title = summary.detail;
    return summary;
}

namespace {
// Web pages, local files and other pages one can go back to; a script or inline data is no place.
bool isRecentPage(const Url& url) {
    const auto scheme = url.scheme();
    return scheme != "javascript" && scheme != "data" && scheme != "blob";
}
}  // namespace

std::vector<WorkspaceRecentSummary> recentVisits(const HistoryList& history) {
    std::vector<WorkspaceRecentSummary> visits;
    visits.reserve(history.size());
    for (const auto& item : history) {
        // Null items, addresses that do not parse and pages that are no place to return to are
        // left out, so the result may be shorter than the history.
        if (!item) continue;
        auto summary = recentSummary(*item);
        if (summary && isRecentPage(summary->url)) visits.push_back(std::move(*summary));
    }
    return visits;
}

HistoryGrouping::HistoryGrouping(std::vector<WorkspaceRecentSummary> visits, Date now) {
    DayCalendar calendar(now);
    visits_.reserve(visits.size());
    FlatIndex seen(visits.size()), groupOf(visits.size());
    const std::hash<std::string_view> hash;
    std::unordered_map<std::string, std::size_t> dayIndex;
    for (auto& incoming : visits) {
        const std::string_view address = incoming.url.str();
        // The first visit to an address wins, which is the latest one when visits come newest
        // first. The index is stored before the visit exists, so the visit must be appended right
        // after; anything added to visits_ in between would make the table point at the wrong
        // entry.
        if (seen.findOrInsert(hash(address), visits_.size(), [&](std::size_t v) { return visits_[v].url.str() == address; })) continue;
        visits_.push_back(std::move(incoming));
        const auto& visit = visits_.back();
        const auto& day = calendar.day(visit.lastVisitedAt);
        auto [dayIt, newDay] = dayIndex.try_emplace(day.key, days_.size());
        if (newDay) days_.push_back(day);
        const std::size_t d = dayIt->second;
        std::string domain = historyDomainKey(visit.url);
        const auto same = [&](std::size_t g) { return groups_[g].day == d && groups_[g].domain == domain; };
        // Mixing in the day spreads a domain seen on many days over different slots. The hash only
        // picks where to start looking; `same` compares day and domain and decides.
        const auto found = groupOf.findOrInsert(hash(domain) ^ (d * 0x9E3779B97F4A7C15ull), groups_.size(), same);
        if (!found) groups_.push_back(HistoryGroup{d, std::move(domain), {}});
        // Without a match the group was just appended, so it is the last one.
        groups_[found.value_or(groups_.size() - 1)].visits.push_back(visits_.size() - 1);
    }
    // Days were collected in the order they turned up, and an undated visit late in the list can
    // bring up today last. Sorting puts the latest day first, and `rank` maps each old day index
    // to its new one: days found as yesterday, today give ranks 1 and 0.
    std::vector<std::size_t> order(days_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return days_[a].start > days_[b].start; });
    std::vector<std::size_t> rank(days_.size());
    std::vector<HistoryDay> sorted;
    for (std::size_t i = 0; i < order.size(); ++i) {
        rank[order[i]] = i;
        sorted.push_back(std::move(days_[order[i]]));
    }
    days_ = std::move(sorted);
    groupsOfDay_.assign(days_.size(), {});
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        // The group's day must be translated before it picks the list below. Going through the
        // groups in order keeps them in first-seen order within their day.
        groups_[g].day = rank[groups_[g].day];
        groupsOfDay_[groups_[g].day].push_back(g);
    }
}

std::string HistoryGrouping::groupKey(const HistoryGroup& group) const { return days_[group.day].key + "|" + group.domain; }

std::optional<std::size_t> HistoryGrouping::groupIndex(const std::string& key) const {
    // Splits at the first bar. Day keys contain none, so a bar inside the domain part does no
    // harm.
    const auto bar = key.find('|');
    if (bar == std::string::npos) return std::nullopt;
    const std::string_view day(key.data(), bar), domain(key.data() + bar + 1, key.size() - bar - 1);
    for (std::size_t d = 0; d < days_.size(); ++d) {
        if (days_[d].key != day) continue;
        for (auto g : groupsOfDay_[d])
            if (groups_[g].domain == domain) return g;
    }
    return std::nullopt;
}

std::vector<WorkspaceRecentSummary> HistoryGrouping::visitsOf(const std::vector<std::size_t>& indices) const {
    std::vector<WorkspaceRecentSummary> result;
    result.reserve(indices.size());
    for (auto index : indices) result.push_back(visits_[index]);
    return result;
}

HistorySearchResult searchHistory(const HistoryList& history, SearchMatcher search, Date now) {
    HistorySearchResult result{HistoryGrouping(recentVisits(history), now), std::move(search), {}};
    // Computed from the grouping already stored in the result, because the rows are indices into
    // it.
    result.rows = result.grouping.rows(result.search);
    return result;
}

std::vector<HistoryRow> HistoryGrouping::rows(const SearchMatcher& search) const {
    std::vector<HistoryRow> rows;
    if (search.isEmpty()) return rows;
    for (std::size_t d = 0; d < days_.size(); ++d) {
        const std::size_t dayRowAt = rows.size();
        for (auto g : groupsOfDay_[d]) {
            const auto& group = groups_[g];
            std::vector<std::size_t> listed;
            // A matching domain lists all its visits; otherwise only the visits that match
            // themselves are listed, and a group with none disappears.
            if (domainMatches(g, search)) {
                listed = group.visits;
            } else {
                for (auto v : group.visits)
                    if (visitMatches(v, search)) listed.push_back(v);
            }
            if (listed.empty()) continue;
            // The heading waits for the first group that has something to list, so a day without
            // matches leaves no empty heading.
            if (rows.size() == dayRowAt && days_[d].title) rows.push_back(HistoryRow{HistoryRow::Kind::day, d, {}});
            // The domain row comes directly before its visits: with 3 rows so far and 2 visits, it
            // takes index 3 and the visits 4 and 5. Positions are kept as indices because the
            // resize may move the rows. The list is moved into the domain row last, after the loop
            // has read it.
            const std::size_t visitsAt = rows.size() + 1;
            rows.push_back(HistoryRow{HistoryRow::Kind::domain, g, {}});
            rows.resize(visitsAt + listed.size(), HistoryRow{HistoryRow::Kind::visit, 0, {}});
            for (std::size_t i = 0; i < listed.size(); ++i) rows[visitsAt + i].index = listed[i];
            rows[visitsAt - 1].visits = std::move(listed);
        }
    }
    return rows;
}

bool HistoryGrouping::domainMatches(std::size_t g, const SearchMatcher& search) const {
    const auto& domain = groups_[g].domain;
    // Host keys are lower-case ASCII mostly, which is their folded form already.
    if (std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && !g_ascii_isupper(c); }))
        return search.matchesFolded(domain);
    // Folded texts are kept for later searches. This cache and the one in visitMatches are filled
    // inside const methods without a lock, so one grouping must not be searched from several
    // threads at once.
    auto it = foldedDomains_.find(g);
    if (it == foldedDomains_.end()) it = foldedDomains_.emplace(g, foldCaseAndDiacritics(domain)).first;
    return search.matchesFolded(it->second);
}

bool HistoryGrouping::visitMatches(std::size_t v, const SearchMatcher& search) const {
    // Makes room for all visits once, but folds a visit only when it is first tested.
    if (folded_.size() != visits_.size()) folded_.resize(visits_.size());
    auto& f = folded_[v];
    if (!f.done) {
        const auto& visit = visits_[v];
        f = {true, foldCaseAndDiacritics(visit.title), foldCaseAndDiacritics(visit.detail), foldCaseAndDiacritics(visit.url.str())};
    }
    return search.matchesFolded(f.title) || search.matchesFolded(f.detail) || search.matchesFolded(f.url);
}

// The prefix keeps the kinds apart, and a visit's address is unique because the constructor
// dropped repeats. The row must come from this grouping, as its index is used unchecked.
std::string HistoryGrouping::rowKey(const HistoryRow& row) const {
    switch (row.kind) {
    case HistoryRow::Kind::day:
        return "day:" + days_[row.index].key;
    case HistoryRow::Kind::domain:
        return "domain:" + groupKey(groups_[row.index]);
    case HistoryRow::Kind::visit:
        break;
    }
    return "visit:" + visits_[row.index].url.str();
}

std::optional<std::size_t> HistoryGrouping::rowIndex(const std::vector<HistoryRow>& rows, const std::string& key) const {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rowKey(rows[i]) == key) return i;
    return std::nullopt;
}

// Covers the whole group, including visits the current search does not list; an unknown key gives
// an empty list.
std::vector<Url> HistoryGrouping::groupURLs(const std::string& key) const {
    std::vector<Url> urls;
    if (auto g = groupIndex(key))
        for (auto v : groups_[*g].visits) urls.push_back(visits_[v].url);
    return urls;
}

void HistoryGrouping::forEachVisitBelow(const std::vector<HistoryRow>& rows, const std::string& rowKey,
                                        const std::function<bool(std::size_t visit)>& take) const {
    const auto index = rowIndex(rows, rowKey);
    if (!index) return;
    auto it = rows.begin() + std::ptrdiff_t(*index);
    // Starting on a domain row, its own visits are passed over up to the next domain. Starting on
    // a visit, the listed visits after it in the same domain are taken.
    bool skipping = it->kind == HistoryRow::Kind::domain;
    for (++it; it != rows.end(); ++it) {
        switch (it->kind) {
        case HistoryRow::Kind::day:
            break;
        case HistoryRow::Kind::domain: {
            // A domain further down gives its whole group, even when the search lists only part:
            // with 2 of 5 visits listed, all 5 are taken. Its visit rows are then skipped so that
            // none is taken twice. An index outside the groups falls back to the visits the row
            // carries.
            const auto& group = it->index < groups_.size() ? groups_[it->index].visits : it->visits;
            for (auto v : group)
                if (!take(v)) return;
            skipping = true;
            break;
        }
        case HistoryRow::Kind::visit:
            if (!skipping && !take(it->index)) return;
            break;
        }
    }
}

std::vector<Url> HistoryGrouping::urlsBelow(const std::vector<HistoryRow>& rows, const std::string& rowKey) const {
    std::vector<Url> urls;
    forEachVisitBelow(rows, rowKey, [&](std::size_t visit) {
        urls.push_back(visits_[visit].url);
        return true;
    });
    return urls;
}

bool HistoryGrouping::hasURLsBelow(const std::vector<HistoryRow>& rows, const std::string& rowKey) const {
    bool any = false;
    forEachVisitBelow(rows, rowKey, [&](std::size_t) {
        any = true;
        // Stops at the first visit, so the answer does not need the full walk.
        return false;
    });
    return any;
}

std::optional<Url> HistoryGrouping::rowAddress(const HistoryRow& row) const {
    switch (row.kind) {
    case HistoryRow::Kind::visit:
        return visits_[row.index].url;
    case HistoryRow::Kind::domain:
        // The first listed visit supplies the scheme and port of the site's root; a group of local
        // files has no root and gives nothing.
        return row.visits.empty() ? std::nullopt : siteRootURL(visits_[row.visits.front()].url);
    case HistoryRow::Kind::day:
        break;
    }
    return std::nullopt;
}

// historyTopRow adds up these heights to find rows, so they have to agree with the heights the
// list shows.
int historyRowHeight(const HistoryRow& row) { return row.kind == HistoryRow::Kind::day ? 24 : 44; }

std::optional<HistoryTopRow> historyTopRow(const std::vector<HistoryRow>& rows, double visibleTop) {
    // Probing one point down passes over a row of which at most one point is left. With a day row
    // of 24 above a row of 44, a top of 23 probes 24 and finds the second row, starting in view; a
    // top of 10 finds the first, already partly scrolled off.
    const double probe = visibleTop + 1;
    double start = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double end = start + historyRowHeight(rows[i]);
        if (probe >= start && probe < end) return HistoryTopRow{i, start >= visibleTop};
        start = end;
    }
    return std::nullopt;
}

std::optional<std::string> historyHeadingTitle(const HistoryGrouping& grouping, const std::vector<HistoryRow>& rows,
                                               std::optional<std::size_t> topRow, bool topRowStartsInView) {
    if (!topRow || *topRow >= rows.size()) return std::nullopt;
    std::size_t row = *topRow;
    // A day row fully in view shows its own title, so the heading names the day above it, or
    // nothing when it is the first row.
    if (rows[row].kind == HistoryRow::Kind::day && topRowStartsInView) {
        if (row == 0) return std::nullopt;
        --row;
    }
    // Walks up from `row` to 0; testing before the decrement keeps the unsigned index from
    // wrapping. Rows above the first day heading, such as today's, get no title.
    for (std::size_t r = row + 1; r-- > 0;)
        if (rows[r].kind == HistoryRow::Kind::day) return grouping.days()[rows[r].index].title;
    return std::nullopt;
}

}  // namespace quenmar::sidebar
