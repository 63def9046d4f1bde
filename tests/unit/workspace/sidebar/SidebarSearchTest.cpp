// What the sidebar lists for a search text: folded matching, the pin and tab filters, the pinned rows'
// height, the Ctrl+digit order and where the selected tab's row is.
#include <gtest/gtest.h>

#include "workspace/sidebar/SidebarSearch.h"

namespace quenmar::sidebar {
namespace {

// Without an address the url stays unset, which the tests for tabs with no address depend on.
WorkspaceTabSummary tab(const std::string& id, const std::string& title, const std::string& detail = "",
                        const char* address = nullptr) {
    WorkspaceTabSummary t;
    t.id = id;
    t.title = title;
    t.detail = detail;
    if (address) t.url = Url::parse(address);
    return t;
}

// A pin needs an address that parses, since the result is dereferenced. Passing a tab as the last
// argument makes it a pin with an open tab.
WorkspacePinSummary pin(const std::string& id, const std::string& title, const char* address,
                        std::optional<WorkspaceTabSummary> open = std::nullopt) {
    return WorkspacePinSummary{id, *Url::parse(address), title, nullptr, std::nullopt, std::nullopt, std::move(open)};
}

TEST(SidebarSearch, QueryIsTrimmedOfUnicodeBlanksAndLineBreaks) {
    struct Case {
        const char* field;
        const char* query;
    };
    // Besides ASCII blanks, the cases cover the no-break space, em space, line separator, next
    // line and ideographic space. Only the ends are trimmed: the blank inside "a b" stays. A field
    // of blanks alone must count as empty, because an empty query lists everything.
    for (const auto& c : std::vector<Case>{{"", ""},
                                           {"  \t\n\r ", ""},
                                           {"\u00A0\u2003\u2028\u0085", ""},
                                           {"  caf\u00E9 \n", "caf\u00E9"},
                                           {"\u3000a b\u00A0", "a b"}}) {
        SearchMatcher search(c.field);
        EXPECT_EQ(search.query(), c.query) << c.field;
        EXPECT_EQ(search.isEmpty(), std::string(c.query).empty()) << c.field;
    }
}

TEST(SidebarSearch, MatchingFoldsCaseAndDiacriticsBothWays) {
    struct Case {
        const char* query;
        const char* text;
        bool matches;
    };
    // Both sides are folded, so an accent in the query doesn't demand one in the text: "café"
    // finds "Cafe". The match may start anywhere, as "stra" and "ü" show, and a blank query
    // matches even an empty text.
    for (const auto& c : std::vector<Case>{{"cafe", "Café", true},
                                           {"cafe", "CAFÉ", true},
                                           {"CAFÉ", "little cafe", true},
                                           {"café", "Cafe", true},
                                           {"EXAMPLE", "https://example.com/", true},
                                           {"ü", "Müller", true},
                                           {"stra", "STRASSE", true},
                                           {"cafes", "Café", false},
                                           {"Café du monde", "café", false},  // the text is searched, not the query
                                           {"   ", "", true}}) {
        EXPECT_EQ(SearchMatcher(c.query).matches(c.text), c.matches) << c.query << " in " << c.text;
    }
}

// Both pins carry the same stored title and address, so any difference in the result comes from
// the open tab alone.
TEST(SidebarSearch, PinnedSiteWithAnOpenTabIsFoundByTheTabNotByItsStoredTexts) {
    const auto open = pin("P1", "Stored Name", "https://stored.example/", tab("T1", "Live Title", "live detail", "https://live.example/page"));
    const auto closed = pin("P2", "Stored Name", "https://stored.example/");
    struct Case {
        const char* query;
        bool open, closed;
    };
    // For the open pin, each of the first three queries hits a different part of its tab: title,
    // detail, then address. The stored texts must not match there, or a search would list a row
    // for words it doesn't show.
    for (const auto& c : std::vector<Case>{{"live title", true, false},
                                           {"DETAIL", true, false},
                                           {"live.example", true, false},
                                           {"stored name", false, true},
                                           {"stored.example", false, true},
                                           {"  ", true, true}}) {
        EXPECT_EQ(pinMatches(open, SearchMatcher(c.query)), c.open) << c.query;
        EXPECT_EQ(pinMatches(closed, SearchMatcher(c.query)), c.closed) << c.query;
    }
    // An open tab without an address is found by the pin's own address.
    auto noAddress = pin("P3", "x", "https://fallback.example/", tab("T3", "t", "d"));
    EXPECT_TRUE(pinMatches(noAddress, SearchMatcher("fallback")));
}

TEST(SidebarSearch, TabFilterKeepsOrderAndLooksAtTitleDetailAndAddress) {
    const std::vector<WorkspaceTabSummary> tabs{tab("A", "Weather today"), tab("B", "News", "WEATHER.example"),
                                                tab("C", "Mail", "", "https://mail.example/Weather"), tab("D", "Other"),
                                                tab("E", "No address")};
    // A matches by title, B by its upper-case detail and C by the path of its address. E has
    // neither detail nor address and must simply not match, while the blank query still returns
    // it.
    EXPECT_EQ(idsOf(filterTabs(tabs, SearchMatcher("weather"))), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(idsOf(filterTabs(tabs, SearchMatcher("\n "))), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_TRUE(filterTabs(tabs, SearchMatcher("https://nothing")).empty());
}

// Rows are 40 high once any pin has an open tab and 44 otherwise, also for an empty list. The
// search for "a.example" lists only P1, which is closed, yet the height stays 40 because of P3.
// Measuring the filtered pins instead would make rows change height while the user types.
TEST(SidebarSearch, PinnedRowHeightLooksAtEveryPinNotOnlyTheListedOnes) {
    const std::vector<WorkspacePinSummary> oneOpen{pin("P1", "a", "https://a.example/"), pin("P2", "b", "https://b.example/"),
                                                   pin("P3", "c", "https://c.example/", tab("T", "hidden")),
                                                   pin("P4", "d", "https://d.example/")};
    EXPECT_EQ(pinnedRowHeight(oneOpen), 40);
    EXPECT_EQ(filterPins(oneOpen, SearchMatcher("a.example")).size(), 1u);
    std::vector<WorkspacePinSummary> noneOpen = oneOpen;
    // Index 2 is P3, the only pin with an open tab.
    noneOpen[2].tab.reset();
    EXPECT_EQ(pinnedRowHeight(noneOpen), 44);
    EXPECT_EQ(pinnedRowHeight({}), 44);
}

// P2 has no open tab, so it takes no place in the order and T3 moves up directly behind T1.
TEST(SidebarSearch, OrderedTabsArePinnedTabsInPinOrderThenTheOthers) {
    const std::vector<WorkspacePinSummary> pins{pin("P1", "p1", "https://p1.example/", tab("T1", "one")),
                                                pin("P2", "p2", "https://p2.example/"),
                                                pin("P3", "p3", "https://p3.example/", tab("T3", "three"))};
    const std::vector<WorkspaceTabSummary> tabs{tab("A", "a"), tab("B", "b")};
    EXPECT_EQ(idsOf(orderedTabs(pins, tabs)), (std::vector<std::string>{"T1", "T3", "A", "B"}));
}

TEST(SidebarSearch, SelectionFollowsTheSelectedTab) {
    auto t1 = tab("T1", "one");
    t1.canGoBack = true;
    auto a = tab("A", "a");
    a.canGoForward = true;
    const std::vector<WorkspacePinSummary> allPins{pin("P0", "p0", "https://p0.example/"), pin("P1", "p1", "https://p1.example/", t1)};
    const std::vector<WorkspaceTabSummary> allTabs{tab("Z", "z"), a};
    // Holds T1, Z, A. It is built from the unfiltered lists and stays the same for each case
    // below, whereas the pins and tabs of a case are the rows the search leaves.
    const auto ordered = orderedTabs(allPins, allTabs);
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        std::vector<WorkspacePinSummary> pins;
        std::vector<WorkspaceTabSummary> tabs;
        std::optional<int> pinRow, tabRow;
        bool back, forward;
    };
    // Rows count from 0 within their own list: T1 is pin row 1 because the closed P0 still takes
    // row 0, and A is tab row 1 although it is third in the combined order. When the search hides
    // A both rows are empty, but canGoForward remains true, since back and forward come from the
    // full order. An unknown id gives the same result as no selection.
    for (const auto& c : std::vector<Case>{
             {"pinned tab", "T1", allPins, allTabs, 1, std::nullopt, true, false},
             {"plain tab", "A", allPins, allTabs, std::nullopt, 1, false, true},
             {"hidden by the search", "A", {}, {allTabs[0]}, std::nullopt, std::nullopt, false, true},
             {"no selected tab", std::nullopt, allPins, allTabs, std::nullopt, std::nullopt, false, false},
             {"unknown tab", "X", allPins, allTabs, std::nullopt, std::nullopt, false, false}}) {
        const auto s = tabSelection(ordered, c.pins, c.tabs, c.selected);
        EXPECT_EQ(s.pinRow, c.pinRow) << c.name;
        EXPECT_EQ(s.tabRow, c.tabRow) << c.name;
        EXPECT_EQ(s.canGoBack, c.back) << c.name;
        EXPECT_EQ(s.canGoForward, c.forward) << c.name;
    }
}

}  // namespace
}  // namespace quenmar::sidebar
