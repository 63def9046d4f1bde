// The history window's list: visits from stored items, days across daylight-saving switches, search,
// the page selected after a deletion and the pages an action applies to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ctime>

#include "data/HistoryChanges.h"
#include "data/QMItem.h"
#include "foundation/JsonConventions.h"
#include "open/HistoryList.h"
#include "open/HistoryWindowModel.h"
#include "support/LocalTime.h"

namespace quenmar {
namespace {

using namespace history_list;

// Makes a stored item whose id differs from that of every other item made here, since the counter
// is static and goes on across tests. Title and visit time stay unset unless given, which is how
// cases get untitled and undated items.
QMItemRef item(const std::string& content, std::optional<std::string> title = std::nullopt, std::optional<Date> visited = std::nullopt,
               const std::string& type = "url") {
    static int counter = 0;
    auto made = std::make_shared<QMItem>("U" + std::to_string(++counter), type, content);
    made->title = std::move(title);
    made->lastVisitedAt = visited;
    return made;
}

// Dereferences the parsed address without a check, so text must be one that Url::parse accepts.
Url url(const std::string& text) { return *Url::parse(text); }

using test::TimeZone;

Date local(int year, int month, int day, int hour, int minute) { return test::localTime(year, month, day, hour, minute); }

// Turns rows into strings, with "# " before a day's title, so that one comparison covers order,
// grouping and headings.
std::vector<std::string> describe(const std::vector<HistoryRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.isDay() ? "# " + row.day.title : row.visit->title);
    return result;
}

std::vector<Url> urls(std::initializer_list<const char*> texts) {
    std::vector<Url> result;
    for (const auto* text : texts) result.push_back(url(text));
    return result;
}

// visit gives a listed visit or nothing. The item must have the type url and an http or https
// address. The title is trimmed, and a blank or missing one is replaced by the host; the address
// is shown with its escapes decoded.
TEST(HistoryList, VisitsOfStoredItems) {
    struct Case {
        std::string content;
        std::optional<std::string> title;
        std::string type;
        bool listed;
        std::string expectedTitle;
        std::string expectedAddress;
    };
    const std::vector<Case> cases = {
        {"https://example.com/a", "  A page \n", "url", true, "A page", "https://example.com/a"},
        {"HTTP://Example.org/", "Caps", "url", true, "Caps", "http://Example.org/"},
        {"https://example.com/x", "   ", "url", true, "example.com", "https://example.com/x"},
        {"https://example.com/y", std::nullopt, "url", true, "example.com", "https://example.com/y"},
        {"https://example.com/caf%C3%A9?q=a%20b", "T", "url", true, "T", "https://example.com/café?q=a b"},
        // Escapes that are no text stay escaped.
        {"https://example.com/%FF", "T", "url", true, "T", "https://example.com/%FF"},
        {"file:///tmp/page.html", "File", "url", false, "", ""},
        {"/tmp/page.html", "File", "file", false, "", ""},
        {"ftp://example.com/", "Ftp", "url", false, "", ""},
        {"about:blank", "Blank", "url", false, "", ""},
        {"not a url", "Text", "url", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto made = visit(*item(c.content, c.title, std::nullopt, c.type));
        ASSERT_EQ(made.has_value(), c.listed) << c.content;
        // An item that is not listed has no title or address to compare.
        if (!made) continue;
        EXPECT_EQ(made->title, c.expectedTitle) << c.content;
        EXPECT_EQ(made->address, c.expectedAddress) << c.content;
    }
    // A page without a host is listed under its address.
    auto hostless = visit(*item("http:/only/path", std::nullopt));
    // Whether such an address gives a visit at all is left open; the title is checked if it does.
    if (hostless) {
        EXPECT_EQ(hostless->title, hostless->address);
    }
}

TEST(HistoryList, OneVisitPerPageNewestFirst) {
    const Date now = fromReferenceSeconds(800'000'000);
    auto at = [&](double secondsAgo) { return now - std::chrono::seconds(static_cast<long long>(secondsAgo)); };
    const std::vector<QMItemRef> items = {
        item("https://a.example/", "A old", at(500)),
        item("https://b.example/", "B", at(100)),
        item("https://a.example/", "A new", at(50)),
        item("https://undated.example/", "Undated"),
        item("https://tomorrow.example/", "Tomorrow", now + std::chrono::hours(24)),
        item("https://c.example/", "C first", at(300)),
        item("https://d.example/", "D second", at(300)),
        item("file:///x", "File", at(10)),
    };
    const auto visits = makeVisits(items, now);
    std::vector<std::string> titles;
    for (const auto& v : visits) titles.push_back(v->title);
    // The visit to a.example 50 seconds ago hides the one 500 seconds ago, and the file is not
    // listed. Undated stands below tomorrow's visit and above the one 50 seconds ago, where a
    // visit made now would be. C first and D second share a time and keep their stored order.
    EXPECT_EQ(titles, (std::vector<std::string>{"Tomorrow", "Undated", "A new", "B", "C first", "D second"}));
    EXPECT_EQ(visits[2]->visitedAt, at(50));
    // Undated and future visits are listed under today.
    const auto rows = makeRows(visits, "", now);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows[0].isDay());
    EXPECT_EQ(rows[0].day.title, "Today");
    // The first visit below this heading is dated tomorrow, yet the heading equals the day that a
    // missing date gets.
    EXPECT_EQ(rows[0].day, day(std::nullopt, now));
}

// Following the history's changes lists what a reload of the changed history lists, and keeps the
// visits of the items the changes left (the window keeps their rows).
TEST(HistoryList, FollowingChangesListsWhatAReloadLists) {
    const Date now = fromReferenceSeconds(800'000'000);
    auto at = [&](double secondsAgo) { return now - std::chrono::seconds(static_cast<long long>(secondsAgo)); };
    std::vector<QMItemRef> items = {item("https://a.example/", "A", at(500)), item("https://b.example/", "B", at(100)),
                                    item("file:///x", "File", at(10)), item("https://c.example/", "C", at(300))};
    HistoryWindowModel followed;
    followed.reload(items, now, "", {});
    const auto describeVisits = [](const std::vector<HistoryVisitRef>& visits) {
        std::vector<std::string> result;
        for (const auto& v : visits) result.push_back(v->title + " " + v->url.str());
        return result;
    };
    // The edits build on one another: each changes the list that the one before left, so adding or
    // moving one alters what the later ones act on.
    const std::vector<std::function<void(std::vector<QMItemRef>&)>> edits{
        [&](auto& list) { list.insert(list.begin(), item("https://d.example/", "D", at(5))); },
        // A second item for a page: only the newer one is listed, until it goes again.
        [&](auto& list) { list.insert(list.begin(), item("https://a.example/", "A again", at(1))); },
        [&](auto& list) { list[2] = item("https://b.example/", "B retitled", at(100)); },
        [&](auto& list) { list.erase(list.begin()); },
        [&](auto& list) { list.push_back(item("https://undated.example/", "Undated")); },
        [&](auto& list) { list.clear(); },
    };
    for (std::size_t step = 0; step < edits.size(); ++step) {
        const auto before = items;
        // Holds on to the visits listed before the edit, so that the loop below can tell a visit
        // carried over from one made anew with the same content.
        const auto listedBefore = followed.visits();
        edits[step](items);
        // followed gets just the difference between the two lists, while reloaded reads the whole
        // new list; both must then list the same visits.
        const auto change = history_changes::between(before, items);
        followed.follow({change}, now, "", {});
        HistoryWindowModel reloaded;
        reloaded.reload(items, now, "", {});
        EXPECT_EQ(describeVisits(followed.visits()), describeVisits(reloaded.visits())) << step;
        EXPECT_EQ(followed.rows().size(), reloaded.rows().size()) << step;
        for (const auto& visit : followed.visits()) {
            const bool wasListed = std::find(listedBefore.begin(), listedBefore.end(), visit) != listedBefore.end();
            // A new visit is allowed only for a page that the change inserted an item for.
            // Comparing content with the parsed address works because the addresses in this test
            // are already written the way str() returns them.
            const bool itemKept = std::none_of(change.inserted.begin(), change.inserted.end(),
                                               [&](const auto& inserted) { return inserted.second->content() == visit->url.str(); });
            if (itemKept && !wasListed) ADD_FAILURE() << step << ": " << visit->title << " was made again";
        }
    }
}

TEST(HistoryList, DaysFollowDaylightSavingSwitches) {
    // Has to come before the cases, because local works out their times in the zone that is set
    // when it is called.
    TimeZone berlin("Europe/Berlin");
    struct Case {
        const char* what;
        Date now;
        Date visited;
        std::string title;  // "" for a dated heading
        Date dayStart;
    };
    // Taking 24 hours off would fail here. From 30 March at 00:05 it leads to 28 March at 23:05,
    // because the day between had 23 hours. From the midnight that starts 26 October it leads to
    // 25 October at 01:00, so a visit at 00:10 that day would no longer count as yesterday.
    const std::vector<Case> cases = {
        // Spring: 29 March 2026 has 23 hours.
        {"the morning after the short day", local(2026, 3, 30, 10, 0), local(2026, 3, 29, 0, 30), "Yesterday", local(2026, 3, 29, 0, 0)},
        {"late on the short day", local(2026, 3, 30, 0, 5), local(2026, 3, 29, 23, 50), "Yesterday", local(2026, 3, 29, 0, 0)},
        {"the day before the short day", local(2026, 3, 30, 10, 0), local(2026, 3, 28, 23, 30), "", local(2026, 3, 28, 0, 0)},
        {"on the short day itself", local(2026, 3, 29, 12, 0), local(2026, 3, 29, 3, 30), "Today", local(2026, 3, 29, 0, 0)},
        {"the day before, seen on the short day", local(2026, 3, 29, 12, 0), local(2026, 3, 28, 0, 10), "Yesterday", local(2026, 3, 28, 0, 0)},
        // Autumn: 25 October 2026 has 25 hours.
        {"the morning after the long day", local(2026, 10, 26, 0, 30), local(2026, 10, 25, 0, 10), "Yesterday", local(2026, 10, 25, 0, 0)},
        {"late on the long day", local(2026, 10, 26, 9, 0), local(2026, 10, 25, 23, 59), "Yesterday", local(2026, 10, 25, 0, 0)},
        {"the day before the long day", local(2026, 10, 26, 9, 0), local(2026, 10, 24, 23, 59), "", local(2026, 10, 24, 0, 0)},
        {"on the long day itself", local(2026, 10, 25, 22, 0), local(2026, 10, 25, 2, 30), "Today", local(2026, 10, 25, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto found = day(c.visited, c.now);
        EXPECT_EQ(found.start, c.dayStart) << c.what;
        // A dated heading is checked just for its year and for not being one of the two words, so
        // its exact format may change without touching this test.
        if (c.title.empty()) {
            EXPECT_NE(found.title, "Yesterday") << c.what;
            EXPECT_NE(found.title, "Today") << c.what;
            EXPECT_NE(found.title.find("2026"), std::string::npos) << c.what << ": " << found.title;
        } else {
            EXPECT_EQ(found.title, c.title) << c.what;
        }
    }

    // One heading per calendar day, also for the day that has 25 hours.
    const Date now = local(2026, 10, 26, 9, 0);
    // On 25 October 2:30 occurs twice, as the clock goes back from 3:00 to 2:00. Either one falls
    // between Early and Late, so the expected order holds whichever local picks.
    const std::vector<QMItemRef> items = {
        item("https://a.example/", "Late", local(2026, 10, 25, 23, 30)),
        item("https://b.example/", "Twice two", local(2026, 10, 25, 2, 30)),
        item("https://c.example/", "Early", local(2026, 10, 25, 0, 20)),
        item("https://d.example/", "Before", local(2026, 10, 24, 23, 40)),
        item("https://e.example/", "Now", local(2026, 10, 26, 8, 0)),
    };
    const auto rows = makeRows(makeVisits(items, now), "", now);
    const auto described = describe(rows);
    // Three headings (today, yesterday and 24 October) and five visits. The checks below use fixed
    // row numbers, so a wrong count has to stop the test here.
    ASSERT_EQ(described.size(), 8u);
    EXPECT_EQ(described[0], "# Today");
    EXPECT_EQ(described[2], "# Yesterday");
    EXPECT_EQ((std::vector<std::string>(described.begin() + 3, described.begin() + 6)), (std::vector<std::string>{"Late", "Twice two", "Early"}));
    EXPECT_TRUE(rows[6].isDay());
    EXPECT_EQ(described[7], "Before");
}

TEST(HistoryList, RowKeysStayWithinADay) {
    const Date now = fromReferenceSeconds(800'000'000);
    const auto morning = makeRows(makeVisits({item("https://a.example/", "A", now)}, now), "", now);
    const auto later = makeRows(makeVisits({item("https://b.example/", "B", now + std::chrono::seconds(60))}, now + std::chrono::seconds(60)), "",
                                now + std::chrono::seconds(60));
    // The two lists are made a minute apart from different visits, and their headings still share
    // a key, so it depends on the day and not on the time or the visits below it.
    EXPECT_EQ(morning[0].key(), later[0].key());
    // With start position 0, rfind can match just at the beginning, so this tests for the prefix.
    EXPECT_EQ(morning[0].key().rfind("day:", 0), 0u);
    EXPECT_EQ(morning[1].key(), "visit:https://a.example/");
    EXPECT_NE(morning[1].key(), later[1].key());
}

TEST(HistoryList, SearchIgnoresCaseAndAccentsAndFindsBothAddressForms) {
    const Date now = fromReferenceSeconds(800'000'000);
    const Date yesterday = now - std::chrono::hours(30);
    const auto visits = makeVisits(
        {
            item("https://one.example/", "Café", now),
            item("https://two.example/", "CAFE", now),
            item("https://three.example/menu%20du%20jour", "Lunch", yesterday),
            item("https://host-only.example/", "Other", yesterday),
            item("https://four.example/", "Tea", yesterday),
        },
        now);
    struct Case {
        std::string query;
        std::vector<std::string> rows;
    };
    // Folding works both ways: cafe finds Café, and CAFÉ finds CAFE. The lunch page is found by
    // its address as shown, with spaces, and as stored, with %20. A heading appears only above a
    // day that still has a match, so a query that finds nothing gives no rows at all, and an empty
    // query keeps everything.
    const std::vector<Case> cases = {
        {"cafe", {"# Today", "Café", "CAFE"}},
        {"CAFÉ", {"# Today", "Café", "CAFE"}},
        {"menu du jour", {"# Yesterday", "Lunch"}},
        {"menu%20du", {"# Yesterday", "Lunch"}},
        {"host-only", {"# Yesterday", "Other"}},
        {"nothing like it", {}},
        {"", {"# Today", "Café", "CAFE", "# Yesterday", "Lunch", "Other", "Tea"}},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(makeRows(visits, c.query, now)), c.rows) << c.query;
}

TEST(HistoryList, PageSelectedAfterADeletion) {
    const Date now = fromReferenceSeconds(800'000'000);
    std::vector<QMItemRef> items;
    for (const char* page : {"https://a.example/", "https://b.example/", "https://c.example/", "https://d.example/"})
        items.push_back(item(page, std::nullopt, now));
    // The four pages share one visit time and so keep their stored order, a to d, which the cases
    // count on.
    const auto rows = makeRows(makeVisits(items, now), "", now);
    struct Case {
        std::vector<Url> deleted;
        std::optional<std::string> selected;
    };
    // The choice is the first page below the last deleted one or, when nothing is left below, the
    // nearest remaining one above. Deleting a and c gives d, not b; deleting b and d gives c,
    // since d was at the end. Deleting everything, nothing or a page that is not listed gives no
    // selection.
    const std::vector<Case> cases = {
        {urls({"https://b.example/"}), "https://c.example/"},
        {urls({"https://d.example/"}), "https://c.example/"},
        {urls({"https://a.example/", "https://c.example/"}), "https://d.example/"},
        {urls({"https://b.example/", "https://d.example/"}), "https://c.example/"},
        {urls({"https://a.example/", "https://b.example/", "https://c.example/", "https://d.example/"}), std::nullopt},
        {urls({"https://elsewhere.example/"}), std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // rows is the list from before the deletion; the deleted pages must still be in it, as
        // their places decide the choice.
        const auto found = selectionAfterDeleting(c.deleted, rows);
        EXPECT_EQ(found ? std::optional(found->str()) : std::nullopt, c.selected);
    }
}

// A change that arrives after the deletion call returned still moves the selection.
TEST(HistoryWindowModel, SelectionAfterDeletionWaitsForTheReload) {
    const Date now = fromReferenceSeconds(800'000'000);
    std::vector<QMItemRef> items;
    for (const char* page : {"https://a.example/", "https://b.example/", "https://c.example/"}) items.push_back(item(page, std::nullopt, now));
    HistoryWindowModel model;
    model.reload(items, now, "", {});
    // Three visits and the heading of their day.
    ASSERT_EQ(model.rows().size(), 4u);

    // Noted while b is still listed, because its neighbours in the present rows decide what is
    // selected later.
    model.noteDeletion(urls({"https://b.example/"}));
    // A search change in between neither uses nor drops the note.
    EXPECT_EQ(model.applyRows("", now, {}).selection, std::vector<std::size_t>{});
    std::vector<QMItemRef> remaining = {items[0], items[2]};
    // The old selection, b, is passed in although the reloaded list no longer has it. With nothing
    // left of that selection, the note decides, and c, the page below b, is selected.
    auto applied = model.reload(remaining, now, "", urls({"https://b.example/"}));
    EXPECT_EQ(model.urls(applied.selection), urls({"https://c.example/"}));
    EXPECT_FALSE(model.selectionAfterDeletion());

    // The note is used once: a later reload without a selection selects nothing.
    EXPECT_TRUE(model.reload(remaining, now, "", {}).selection.empty());
    // Pages still listed stay selected, whatever a note says.
    model.noteDeletion(urls({"https://a.example/"}));
    applied = model.reload(remaining, now, "", urls({"https://c.example/"}));
    EXPECT_EQ(model.urls(applied.selection), urls({"https://c.example/"}));
}

// A listing is read on the main thread while the model goes on elsewhere: what it holds stays as it was
// handed out, and it tells which visits the window's items may be let go for.
TEST(HistoryWindowModel, AListingKeepsItsRowsWhileTheModelGoesOn) {
    const Date now = fromReferenceSeconds(800'000'000);
    std::vector<QMItemRef> items = {item("https://a.example/", "A", now), item("https://b.example/", "B", now)};
    HistoryWindowModel model;
    // first is kept through the search, the change and the second reload below, as a listing in
    // use elsewhere would be.
    const auto first = model.listing(model.reload(items, now, "", urls({"https://b.example/"})));
    EXPECT_EQ(describe(*first.rows), (std::vector<std::string>{"# Today", "A", "B"}));
    // One heading of 30 and two visits of 44 make 118.
    EXPECT_EQ(first.layout->height(), kHistoryDayRowHeight + 2 * kHistoryVisitRowHeight);
    EXPECT_EQ(first.urls(first.applied.selection), urls({"https://b.example/"}));
    EXPECT_EQ(first.firstVisitRow(), 1u);
    EXPECT_EQ(first.visitCount, 2u);

    // Searching narrows the rows to b. The follow below passes an empty query, so its single visit
    // is due to the removed item and not to this search.
    const auto searched = model.listing(model.applyRows("b", now, {}));
    const auto before = items;
    items.erase(items.begin());
    const auto followed = model.listing(model.follow({history_changes::between(before, items)}, now, "", {}));
    // The model has searched and dropped A since, so it must make new rows for that and not change
    // those a listing already holds.
    EXPECT_EQ(describe(*first.rows), (std::vector<std::string>{"# Today", "A", "B"}));
    EXPECT_EQ(describe(*searched.rows), (std::vector<std::string>{"# Today", "B"}));
    EXPECT_EQ(describe(*followed.rows), (std::vector<std::string>{"# Today", "B"}));
    ASSERT_EQ(followed.droppedVisits.size(), 1u);
    // Row 0 is the heading, so row 1 is A. The dropped visit is the very one that first holds,
    // which lets a reader of listings find what belongs to it.
    EXPECT_EQ(followed.droppedVisits[0], (*first.rows)[1].visit);
    // Followed, the visits are those of the first read; read again, they are new.
    EXPECT_EQ(followed.reloads, first.reloads);
    // B moves up from row 2 to row 1 when A goes, but it is still the same visit and not an equal
    // copy.
    EXPECT_EQ((*followed.rows)[1].visit, (*first.rows)[2].visit);
    const auto reread = model.listing(model.reload(items, now, "", {}));
    // After a full reload the visits are new even for unchanged items, and the different reloads
    // value says so. Something kept for a visit of first cannot be matched to one of reread by
    // identity.
    EXPECT_NE(reread.reloads, first.reloads);
    EXPECT_NE((*reread.rows)[1].visit, (*first.rows)[2].visit);
}

TEST(HistoryWindowModel, EmptyTextsAndClearButton) {
    const Date now = fromReferenceSeconds(800'000'000);
    HistoryWindowModel model;
    auto applied = model.reload({}, now, "", {});
    // An empty history and a search without a match have texts of their own, so the model must
    // know whether anything is stored and not just whether rows are shown.
    EXPECT_EQ(applied.emptyText, "Your browsing history will appear here.");
    EXPECT_FALSE(applied.emptyLabelHidden);
    EXPECT_FALSE(applied.clearEnabled);
    applied = model.reload({item("https://a.example/", "A", now)}, now, "zzz", {});
    EXPECT_EQ(applied.emptyText, "No matching history.");
    EXPECT_FALSE(applied.emptyLabelHidden);
    // The button follows the stored history and not the search: zzz shows no rows, but there is
    // still a page to clear.
    EXPECT_TRUE(applied.clearEnabled);
    EXPECT_TRUE(model.applyRows("", now, {}).emptyLabelHidden);
}

// Context menu, keys and double click: which pages a row stands for.
TEST(HistoryList, PagesOfARow) {
    const Date now = fromReferenceSeconds(800'000'000);
    std::vector<QMItemRef> items;
    // Each page is one second older than the one before, so sorting by newest first keeps them in
    // the order p1 to p7.
    for (int i = 1; i <= 7; ++i) items.push_back(item("https://p" + std::to_string(i) + ".example/", std::nullopt, now - std::chrono::seconds(i)));
    const auto rows = makeRows(makeVisits(items, now), "", now);  // row 0 is the day, visit n is row n
    const auto selected = urls({"https://p2.example/", "https://p5.example/"});
    // Must name the same pages as selected does: rows 2 and 5 hold p2 and p5.
    const std::set<long> selectedRows = {2, 5};
    struct Case {
        long row;
        std::vector<Url> pages;
    };
    // A row inside the selection stands for the whole selection, so 5 and 2 both give two pages.
    // Row 7 lies outside it and stands for its own page alone. The heading at 0, the -1 and the 8,
    // one past the last row, give nothing.
    const std::vector<Case> cases = {
        {7, urls({"https://p7.example/"})},
        {5, selected},
        {2, selected},
        {0, {}},
        {-1, {}},
        {8, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(urlsForRow(rows, c.row, selected, selectedRows), c.pages) << c.row;
    // Addresses are joined by line breaks with none after the last, so a single page would be
    // copied without a break.
    EXPECT_EQ(clipboardText(urls({"https://a.example/x", "https://b.example/", "https://c.example/?q=1"})),
              "https://a.example/x\nhttps://b.example/\nhttps://c.example/?q=1");
    EXPECT_EQ(clipboardText({}), "");
}

TEST(HistoryList, ClearingByAge) {
    const Date now = fromReferenceSeconds(800'000'000);
    auto daysAgo = [&](double days) { return now - std::chrono::seconds(static_cast<long long>(days * 86'400)); };
    // A function and not a list, because clearHistory changes the list it is given and each case
    // needs a full one.
    auto stored = [&] {
        return std::vector<QMItemRef>{item("https://new.example/", "New", daysAgo(6.9)), item("https://old.example/", "Old", daysAgo(7.1)),
                                      item("https://undated.example/", "Undated"), item("/tmp/file", "File", daysAgo(100), "file")};
    };
    struct Case {
        std::optional<int> days;
        bool changed;
        std::vector<std::string> kept;
    };
    // With 7 days the visit 7.1 days old goes and the one 6.9 days old stays; an undated item is
    // kept, as it has no age to compare. 0 clears nothing, whereas no number clears the history
    // whatever its age. The file item stays in every case, though it is 100 days old. The result
    // is true just where something was removed.
    const std::vector<Case> cases = {
        {7, true, {"New", "Undated", "File"}},
        {30, false, {"New", "Old", "Undated", "File"}},
        {0, false, {"New", "Old", "Undated", "File"}},
        {std::nullopt, true, {"File"}},
    };
    for (const auto& c : cases) {
        auto list = stored();
        EXPECT_EQ(clearHistory(list, c.days, now), c.changed);
        std::vector<std::string> kept;
        // Reads the title without a check, so an item added to stored needs one.
        for (const auto& entry : list) kept.push_back(*entry->title);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(HistoryList, ScrollAnchorKeepsARowInPlace) {
    const Date now = fromReferenceSeconds(800'000'000);
    std::vector<QMItemRef> items;
    // Visits an hour apart reach back 39 hours and so cover more than one day, which puts headings
    // of another height among the rows.
    for (int i = 0; i < 40; ++i) items.push_back(item("https://p" + std::to_string(i) + ".example/", std::nullopt, now - std::chrono::hours(i)));
    const auto before = makeRows(makeVisits(items, now), "", now);
    const RowLayout layoutBefore(before);
    // A visible top 10 points into some visit row.
    const std::size_t anchorRow = 12;
    ASSERT_TRUE(before[anchorRow].isVisit());
    // The anchor holds the row's key and the distance from its top, not a row number or an
    // absolute position; both of those change when rows above it go.
    const auto anchor = scrollAnchor(before, layoutBefore, layoutBefore.top(anchorRow) + 10);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->key, before[anchorRow].key());
    EXPECT_EQ(anchor->offset, 10);

    // Two visits above it go: it keeps its distance from the visible top.
    items.erase(items.begin(), items.begin() + 2);
    // The items were stored newest first, so the two that went were the top two visits, and the
    // anchor's row now has a smaller number.
    const auto after = makeRows(makeVisits(items, now), "", now);
    const RowLayout layoutAfter(after);
    const auto restored = restoredScroll(after, layoutAfter, *anchor, 300);
    ASSERT_TRUE(restored);
    // The row is looked up from the restored position, because anchorRow counts rows in the old
    // list.
    const auto row = layoutAfter.rowAt(*restored);
    ASSERT_TRUE(row);
    EXPECT_EQ(after[*row].key(), anchor->key);
    EXPECT_EQ(*restored - layoutAfter.top(*row), 10);
    // Heights are fixed: 30 for a day, 44 for a visit.
    EXPECT_EQ(layoutAfter.top(1), kHistoryDayRowHeight);
    // Row 1 is the first visit below the heading, so row 2 starts at 30 + 44 = 74.
    EXPECT_EQ(layoutAfter.top(2), kHistoryDayRowHeight + kHistoryVisitRowHeight);
    // A row that is gone restores nothing; positions past the end clamp.
    EXPECT_FALSE(restoredScroll(after, layoutAfter, {"visit:https://gone.example/", 0}, 300));
    // Without rows there is nothing to hold on to, so the result is empty and a caller has to
    // check it before use.
    EXPECT_FALSE(scrollAnchor({}, RowLayout({}), 0));
}

}  // namespace
}  // namespace quenmar
