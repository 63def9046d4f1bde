// The sidebar's History section: day buckets across daylight-saving changes, site keys, the rows for a
// search, the addresses a deletion covers and the heading's day.
#include <gtest/gtest.h>

#include "data/QMItem.h"
#include "workspace/sidebar/SidebarHistory.h"
#include "support/LocalTime.h"

namespace quenmar::sidebar {
namespace {

using test::localTime;

Url url(const std::string& text) { return *Url::parse(text); }

WorkspaceRecentSummary visit(const std::string& address, const std::string& title, std::optional<Date> at) {
    const auto u = url(address);
    return WorkspaceRecentSummary{u, title, nullptr, u.host().empty() ? address : u.host(), at};
}

std::vector<std::string> keys(const HistoryGrouping& grouping, const std::vector<HistoryRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(grouping.rowKey(row));
    return result;
}

std::vector<std::string> texts(const std::vector<Url>& urls) {
    std::vector<std::string> result;
    for (const auto& u : urls) result.push_back(u.str());
    return result;
}

std::string dayKey(Date start) {
    return "day:" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count());
}

TEST(SidebarHistoryDays, LocalCalendarAcrossDaylightSavingChanges) {
    test::TimeZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        Date now;
        std::optional<Date> visited;
        std::string key;
        Date start;
    };
    // Clocks went forward on 2024-03-31 (23-hour day) and back on 2024-10-27 (25-hour day).
    const Date springNow = localTime(2024, 4, 1, 0, 30);
    const Date autumnNow = localTime(2024, 10, 28, 0, 1);
    for (const auto& c : std::vector<Case>{
             {"no date", springNow, std::nullopt, "today", localTime(2024, 4, 1, 0, 0)},
             {"future", springNow, localTime(2024, 5, 1, 9, 0), "today", localTime(2024, 4, 1, 0, 0)},
             {"today 00:01", springNow, localTime(2024, 4, 1, 0, 1), "today", localTime(2024, 4, 1, 0, 0)},
             {"yesterday 23:59 of a 23-hour day", springNow, localTime(2024, 3, 31, 23, 59), "yesterday", localTime(2024, 3, 31, 0, 0)},
             {"yesterday's first minute", springNow, localTime(2024, 3, 31, 0, 0), "yesterday", localTime(2024, 3, 31, 0, 0)},
             {"two days ago", springNow, localTime(2024, 3, 30, 23, 59), dayKey(localTime(2024, 3, 30, 0, 0)), localTime(2024, 3, 30, 0, 0)},
             {"yesterday of 25 hours", autumnNow, localTime(2024, 10, 27, 23, 30), "yesterday", localTime(2024, 10, 27, 0, 0)},
             {"before the long day", autumnNow, localTime(2024, 10, 26, 23, 30), dayKey(localTime(2024, 10, 26, 0, 0)), localTime(2024, 10, 26, 0, 0)},
             {"before 1970", springNow, localTime(1969, 7, 20, 21, 0), dayKey(localTime(1969, 7, 20, 0, 0)), localTime(1969, 7, 20, 0, 0)}}) {
        const auto day = historyDay(c.visited, c.now);
        EXPECT_EQ(day.key, c.key) << c.name;
        EXPECT_EQ(day.start, c.start) << c.name;
        EXPECT_EQ(day.title.has_value(), c.key != "today") << c.name;
    }
    EXPECT_EQ(historyDay(localTime(2024, 3, 31, 12, 0), springNow).title, "Yesterday");
    EXPECT_NE(historyDay(localTime(2024, 3, 30, 12, 0), springNow).title->find("2024"), std::string::npos);
    EXPECT_LT(historyDay(localTime(1969, 7, 20, 21, 0), springNow).key.rfind("day:-", 0), 1u);
}

TEST(SidebarHistoryDays, DomainKeysAndSiteRoots) {
    struct Case {
        const char* address;
        const char* domain;
        const char* root;  // "" for none
    };
    for (const auto& c : std::vector<Case>{{"https://WWW.Example.COM/a?b#c", "example.com", "https://WWW.Example.COM/"},
                                           {"https://example.com./x", "example.com", "https://example.com./"},
                                           {"https://.www.example.com/x", "example.com", "https://.www.example.com/"},
                                           {"http://www.www.example.com/", "www.example.com", "http://www.www.example.com/"},
                                           {"https://www./", "www", "https://www./"},
                                           {"http://user:secret@host.example:8080/p?q", "host.example", "http://host.example:8080/"},
                                           {"http://[::1]:9000/x", "::1", "http://[::1]:9000/"},
                                           {"file:///home/me/page.html", "Local Files", ""},
                                           {"about:blank", "Other Pages", ""},
                                           {"https://.../", "Other Pages", "https://.../"}}) {
        const auto u = url(c.address);
        EXPECT_EQ(historyDomainKey(u), c.domain) << c.address;
        const auto root = siteRootURL(u);
        EXPECT_EQ(root ? root->str() : "", c.root) << c.address;
    }
}

TEST(SidebarHistoryDays, SummaryOfAStoredItem) {
    QMItem titled("U1", "url", "https://news.example/a");
    titled.title = "Headlines";
    QMItem untitled("U2", "url", "https://news.example/b");
    untitled.title = "  ";
    QMItem hostless("U3", "url", "about:blank");
    QMItem broken("U4", "url", "not an address");
    EXPECT_EQ(recentSummary(titled)->title, "Headlines");
    EXPECT_EQ(recentSummary(titled)->detail, "news.example");
    EXPECT_EQ(recentSummary(untitled)->title, "news.example");
    EXPECT_EQ(recentSummary(hostless)->title, "about:blank");
    EXPECT_EQ(recentSummary(hostless)->detail, "about:blank");
    EXPECT_FALSE(recentSummary(broken));
}

// Every page of the history is searched, grouped by site: local files and pages without a host under
// their own names; scripts and inline data are no pages.
TEST(SidebarHistoryDays, SearchListsLocalFilesAndOtherPages) {
    HistoryList history;
    const auto add = [&](const char* kind, const char* content, const char* title) {
        auto item = std::make_shared<QMItem>("U" + std::to_string(history.size()), kind, content);
        item->title = title;
        history.push_back(item);
    };
    add("url", "https://news.example/a", "Plan news");
    add("file", "/tmp/plan.txt", "Plan notes");
    add("url", "about:plan", "Plan about");
    add("url", "javascript:plan()", "Plan script");
    add("url", "data:text/plain,plan", "Plan data");
    const auto found = searchHistory(history, SearchMatcher("plan"), Date{} + std::chrono::hours(24 * 365 * 50));
    std::vector<std::string> domains;
    for (const auto& row : found.rows)
        if (row.kind == HistoryRow::Kind::domain) domains.push_back(found.grouping.groups()[row.index].domain);
    EXPECT_EQ(domains, (std::vector<std::string>{"news.example", "Local Files", "Other Pages"}));
}

class SidebarHistoryGrouping : public ::testing::Test {
protected:
    test::TimeZone zone{"America/New_York"};
    Date now = localTime(2024, 11, 4, 10, 0);  // the day after clocks went back
    Date today = localTime(2024, 11, 4, 8, 0);
    Date yesterday = localTime(2024, 11, 3, 23, 59);
    Date older = localTime(2024, 11, 1, 12, 0);
    std::string olderKey = dayKey(localTime(2024, 11, 1, 0, 0));

    HistoryGrouping grouping() {
        return HistoryGrouping({visit("https://www.news.example/a", "Morning news", today),
                                visit("https://shop.example/cart", "Cart", today),
                                visit("https://news.example/b", "Weather", today),
                                visit("https://News.Example/a", "duplicate address differs in case", yesterday),
                                visit("https://www.news.example/a", "Repeat of the first", older),
                                visit("https://news.example/c", "Sports", yesterday),
                                visit("https://shop.example/item", "Café table", older),
                                visit("file:///tmp/notes.txt", "Notes", older)},
                               now);
    }
};

TEST_F(SidebarHistoryGrouping, DaysAndGroupsKeepFirstOccurrenceAndOrder) {
    const auto g = grouping();
    ASSERT_EQ(g.days().size(), 3u);
    EXPECT_EQ(g.days()[0].key, "today");
    EXPECT_EQ(g.days()[1].key, "yesterday");
    EXPECT_EQ(g.days()[2].key, olderKey);
    std::vector<std::string> groups;
    for (const auto& group : g.groups()) groups.push_back(g.groupKey(group) + " " + std::to_string(group.visits.size()));
    // The repeated address of the first visit is not listed again under an older day.
    EXPECT_EQ(groups, (std::vector<std::string>{"today|news.example 2", "today|shop.example 1", "yesterday|news.example 2",
                                                olderKey + "|shop.example 1", olderKey + "|Local Files 1"}));
    EXPECT_TRUE(g.hasHistory());
    EXPECT_FALSE(HistoryGrouping({}, now).hasHistory());
}

TEST_F(SidebarHistoryGrouping, RowsForASearch) {
    const auto g = grouping();
    struct Case {
        const char* query;
        std::vector<std::string> keys;
    };
    for (const auto& c : std::vector<Case>{
             {"", {}},
             {" \n", {}},
             // The site's key matches: all its visits of each day are listed, whatever their titles.
             {"NEWS", {"domain:today|news.example", "visit:https://www.news.example/a", "visit:https://news.example/b",
                       "day:yesterday", "domain:yesterday|news.example", "visit:https://News.Example/a", "visit:https://news.example/c"}},
             // One visit matches: its site row and that visit only; today has no header.
             {"weather", {"domain:today|news.example", "visit:https://news.example/b"}},
             {"sports", {"day:yesterday", "domain:yesterday|news.example", "visit:https://news.example/c"}},
             {"cafe", {"day:" + olderKey, "domain:" + olderKey + "|shop.example", "visit:https://shop.example/item"}},
             {"local files", {"day:" + olderKey, "domain:" + olderKey + "|Local Files", "visit:file:///tmp/notes.txt"}},
             {"nothing like it", {}}}) {
        EXPECT_EQ(keys(g, g.rows(SearchMatcher(c.query))), c.keys) << c.query;
    }
    const auto rows = g.rows(SearchMatcher("weather"));
    ASSERT_EQ(rows[0].kind, HistoryRow::Kind::domain);
    EXPECT_EQ(rows[0].visits.size(), 1u);  // only the listed visit; the group keeps both
    EXPECT_EQ(texts(g.groupURLs("today|news.example")),
              (std::vector<std::string>{"https://www.news.example/a", "https://news.example/b"}));
    EXPECT_EQ(g.rowAddress(rows[0])->str(), "https://news.example/");
    EXPECT_EQ(g.rowAddress(rows[1])->str(), "https://news.example/b");
}

TEST_F(SidebarHistoryGrouping, AddressesBelowARow) {
    const auto g = grouping();
    const auto rows = g.rows(SearchMatcher("e"));
    struct Case {
        std::string rowKey;
        std::vector<std::string> urls;
    };
    for (const auto& c : std::vector<Case>{
             // A site row leaves out its own visits but takes every visit of the sites after it.
             {"domain:today|news.example", {"https://shop.example/cart", "https://News.Example/a", "https://news.example/c",
                                           "https://shop.example/item", "file:///tmp/notes.txt"}},
             // A visit row takes the rest of its own site too.
             {"visit:https://www.news.example/a", {"https://news.example/b", "https://shop.example/cart", "https://News.Example/a",
                                                   "https://news.example/c", "https://shop.example/item", "file:///tmp/notes.txt"}},
             {"day:yesterday", {"https://News.Example/a", "https://news.example/c", "https://shop.example/item", "file:///tmp/notes.txt"}},
             {"visit:file:///tmp/notes.txt", {}},
             {"domain:" + olderKey + "|Local Files", {}},
             {"visit:https://not.listed/", {}}}) {
        EXPECT_EQ(texts(g.urlsBelow(rows, c.rowKey)), c.urls) << c.rowKey;
        EXPECT_EQ(g.hasURLsBelow(rows, c.rowKey), !c.urls.empty()) << c.rowKey;
    }
    // Hidden visits of a following site are deleted with it.
    const auto narrow = g.rows(SearchMatcher("cart"));
    ASSERT_EQ(keys(g, narrow).size(), 2u);
    EXPECT_TRUE(g.urlsBelow(narrow, "domain:today|shop.example").empty());
}

TEST_F(SidebarHistoryGrouping, HeadingFollowsTheTopmostVisibleRow) {
    const auto g = grouping();
    const auto rows = g.rows(SearchMatcher("e"));
    // 0 domain today, 1-2 visits, 3 shop, 4 visit, 5 day yesterday, 6 domain, 7-8 visits, 9 day older, ...
    ASSERT_EQ(g.rowKey(rows[5]), "day:yesterday");
    ASSERT_EQ(rows[9].kind, HistoryRow::Kind::day);
    const std::string olderTitle = *g.days()[2].title;
    struct Case {
        const char* name;
        std::optional<std::size_t> top;
        bool startsInView;
        std::optional<std::string> title;
    };
    for (const auto& c : std::vector<Case>{{"today at the top", 0, true, std::nullopt},
                                           {"today scrolled", 2, false, std::nullopt},
                                           {"yesterday's header fully in view", 5, true, std::nullopt},
                                           {"yesterday's header partly under the edge", 5, false, "Yesterday"},
                                           {"inside yesterday", 8, false, "Yesterday"},
                                           {"older header fully in view", 9, true, "Yesterday"},
                                           {"inside the older day", 10, false, olderTitle},
                                           {"no row", std::nullopt, false, std::nullopt},
                                           {"beyond the rows", 99, false, std::nullopt}}) {
        EXPECT_EQ(historyHeadingTitle(g, rows, c.top, c.startsInView), c.title) << c.name;
    }
    // A day header as the very first row, fully in view, keeps "History".
    const auto sports = g.rows(SearchMatcher("sports"));
    EXPECT_EQ(historyHeadingTitle(g, sports, 0, true), std::nullopt);
    EXPECT_EQ(historyHeadingTitle(g, sports, 0, false), "Yesterday");
}

}  // namespace
}  // namespace quenmar::sidebar
