/*
 * Feeds pins, saved links and history to a quick open index and checks the rows it lists for a
 * typed text, then the selection, menu, card layout and text folding that go with them. Several
 * tests set an index that has been typed into, paused, or changed step by step against a fresh one
 * given the same data, so a shortcut that alters the rows shows up as a difference. Results kept
 * across searches are filled in place, which makes the order of the texts part of what is tested.
 * Rows are compared either as one line of text or by identity, title and item.
 */
#include <gtest/gtest.h>

#include <functional>

#include "data/HistoryStore.h"
#include "foundation/JsonConventions.h"

#include "open/FoldedText.h"
#include "open/QuickOpenLayout.h"
#include "open/QuickOpenResults.h"

namespace quenmar {
namespace {

QMItemRef historyItem(const std::string& content, const std::string& title = "", const std::string& type = "url") {
    auto item = std::make_shared<QMItem>("00000000-0000-4000-8000-" + std::to_string(100000000000 + content.size()), type, content);
    if (!title.empty()) item->title = title;
    return item;
}

// The letter is repeated eight times for the first group of the id: 'a' gives "aaaaaaaa-0000-...",
// which a later test looks for. The address has to parse, because the result is dereferenced
// unchecked.
PinnedSite pin(char letter, const std::string& url, const std::string& title) {
    return PinnedSite{std::string(8, letter) + "-0000-4000-8000-000000000000", *Url::parse(url), title};
}

SavedLink saved(char letter, const std::string& url, const std::string& title) {
    // Unlike in pin, the parse result is handed over without being dereferenced.
    return SavedLink{std::string(8, letter) + "-0000-4000-8000-000000000000", title, Url::parse(url), std::nullopt};
}

// "kind:title" per row, kinds s p S r; a "+" after a row that carries the saved marker.
std::string rows(const QuickOpenResults& results) {
    std::string text;
    for (const auto& row : results.rows()) {
        if (!text.empty()) text += " | ";
        const char* kind[] = {"s", "p", "S", "r"};
        // The source's numeric value picks the letter, so suggestion, pinned, saved and recent
        // must stay 0 to 3 in that order; reordering the enum would mislabel the rows. Saved rows
        // get no "+" even when their marker is set.
        text += std::string(kind[static_cast<int>(row->source)]) + ":" + row->title + (row->isSaved && row->source != QuickOpenSource::saved ? "+" : "");
    }
    return text;
}

class QuickOpenIndexTest : public ::testing::Test {
protected:
    // The addresses overlap on purpose and are spelled differently. The mail pin ends in a slash
    // and its history entry does not; the saved news link has capitals and port 443 where the pin
    // has neither; the soup page is both saved and in the history. Duplicates are therefore found
    // only if addresses are normalized before they are compared.
    void SetUp() override {
        index.setPinnedSites({pin('a', "https://mail.example/", "Mail"), pin('b', "https://news.example/", "  "),
                              pin('c', "https://docs.example/start", "Docs")});
        index.setSavedLinks({saved('d', "https://NEWS.example:443", "News saved"), saved('e', "https://recipes.example/soup", "Soup"),
                             saved('f', "file:///home/me/notes.txt", "Notes")});
        index.setHistory({historyItem("https://mail.example"), historyItem("https://recipes.example/soup"),
                          historyItem("https://blog.example/post", "Travelling in Åland"), historyItem("/home/me/file.pdf", "", "file"),
                          historyItem("not an address at all"), historyItem("https://other.example/mail-guide")});
    }
    QuickOpenIndex index;
};

// A history row is titled with its host even if the page has a title: "travelling" finds the blog
// entry by its title, yet the row reads blog.example. For "  MAIL " the spaces and case are
// ignored, the pin matches, and the history entry for the same page is left out because the pin
// already lists it, which leaves only other.example with "mail" in its path.
TEST_F(QuickOpenIndexTest, OrdersAndRemovesDuplicates) {
    struct Case {
        const char* text;
        const char* rows;
        bool recentTitle;
    };
    const Case cases[] = {
        // Pins in stored order (a blank title shows the host; the saved news pin is marked), saved links not
        // pinned, then history without what is listed above it.
        {"", "p:Mail | p:news.example+ | p:Docs | S:Soup | S:Notes | r:blog.example | r:file.pdf | r:www.google.com | r:other.example",
         false},
        {"  MAIL ", "s:Search Google | p:Mail | r:other.example", false},
        {"soup", "s:Search Google | S:Soup", false},
        // A history entry found by a word of its title, whatever the case.
        {"travelling", "s:Search Google | r:blog.example", false},
        {"blog.example", "s:Go to blog.example | r:blog.example", false},
        {"/tmp/report.txt", "s:Open report.txt", false},
        {"zzzz-nothing", "s:Search Google", false},
    };
    for (const auto& c : cases) {
        auto results = index.results(c.text);
        EXPECT_EQ(rows(results), c.rows) << "\"" << c.text << "\"";
        EXPECT_EQ(results.showsRecentTitle, c.recentTitle) << "\"" << c.text << "\"";
    }
}

// The fixture's index has pins and saved links, so an index with nothing but history is needed to
// see the heading. Typing any text takes it away, and an index without data lists no rows at all
// for an empty text.
TEST_F(QuickOpenIndexTest, RecentTitleOnlyWithoutTextPinsOrSavedLinks) {
    QuickOpenIndex plain;
    plain.setHistory({historyItem("https://a.example/")});
    EXPECT_TRUE(plain.results("").showsRecentTitle);
    EXPECT_FALSE(plain.results("a.example").showsRecentTitle);
    EXPECT_TRUE(QuickOpenIndex().results("").rows().empty());
}

TEST_F(QuickOpenIndexTest, RowsCarryWhatTheCellsShow) {
    // With text typed, the suggestion is row 0, ahead of all matches.
    auto search = index.results("cheap flights").rows().at(0);
    EXPECT_EQ(search->symbol, "magnifyingglass");
    EXPECT_EQ(search->detail, "cheap flights");
    EXPECT_EQ(search->item->type(), "url");
    EXPECT_NE(search->item->content().find("cheap"), std::string::npos) << "the item holds the search address";

    auto file = index.results("/tmp/report.txt").rows().at(0);
    EXPECT_EQ(file->item->type(), "file");
    EXPECT_EQ(file->item->content(), "/tmp/report.txt");
    EXPECT_EQ(file->symbol, "doc");

    // The positions used below follow the order for an empty text: 0 is the mail pin, 4 the saved
    // Notes link, 5 the blog page, 6 file.pdf and 7 the plain words. Adding to the fixture's data
    // shifts them.
    auto all = index.results("").rows();
    EXPECT_EQ(all[0]->item->uuid(), "aaaaaaaa-0000-4000-8000-000000000000") << "a pin's item carries its id";
    EXPECT_EQ(all[4]->symbol, "doc") << "a saved file link";
    EXPECT_EQ(all[7]->detail, "not an address at all") << "words in history resolve as a search";

    // Content that no longer resolves stays listed under its own text.
    QuickOpenIndex stale;
    stale.setHistory({historyItem(" ")});
    // This local hides the rows helper for the rest of the test.
    const auto rows = stale.results("").rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->title, " ");
    EXPECT_EQ(rows[0]->symbol, "clock.arrow.circlepath");
    EXPECT_FALSE(rows[0]->faviconURL);
    EXPECT_EQ(all[6]->symbol, "doc");
    EXPECT_EQ(all[5]->symbol, "clock.arrow.circlepath");
}

// Typing on narrows the last matches and keeps the history rows of a kept result; any other edit
// searches afresh. Whatever the order of the texts, each gives the rows a fresh index gives, also after
// the history or the saved links changed in between.
TEST_F(QuickOpenIndexTest, TypingOnGivesTheSameRowsAsAFreshSearch) {
    // Each sequence reuses one kept result. "m" to "mail-g" only ever adds letters, so each search
    // may start from the last matches. "mail" to "ail" may not: an entry turned down for "mail"
    // can still contain "ail".
    const std::vector<std::vector<std::string>> sequences = {
        {"m", "ma", "mai", "mail", "mail-", "mail-g"},
        {"mail-g", "mail", "ail", "", "exam", "example/p"},
        {"tr", "trå", "tra", "travel"},
        {"o", "ot", "other.example/mail-guide", "other.example/mail-guidex"},
        // The longer text first stands after where the shorter one did, or only in the title.
        {"a", "ab", "abc", "abcd"},
        {"no", "not", "note", "notes"},
        // Where the text stands further in than a short offset reaches.
        {"zeb", "zebr", "zebra-c", "x/zebra"},
    };
    const std::vector<QMItemRef> history{historyItem("https://mail.example"), historyItem("https://blog.example/post", "Travelling in Åland"),
                                         historyItem("https://other.example/mail-guide", "Mail guide"), historyItem("https://ab.example/x-abcd"),
                                         historyItem("https://abacus.example/no", "Abc notes"), historyItem("https://nonote.example/"),
                                         historyItem("https://long.example/" + std::string(70'000, 'x') + "/zebra-crossing")};
    for (const auto& sequence : sequences) {
        QuickOpenIndex typed;
        QuickOpenResults kept;
        typed.setHistory(history);
        for (const auto& text : sequence) {
            // Built anew for each text, so it has no earlier matches to narrow.
            QuickOpenIndex fresh;
            fresh.setHistory(history);
            typed.results(text, kept);
            EXPECT_EQ(rows(kept), rows(fresh.results(text))) << "\"" << text << "\"";
        }
    }
    // A new history between keystrokes drops the narrowed matches.
    QuickOpenIndex typed, fresh;
    QuickOpenResults kept;
    typed.setHistory({historyItem("https://mail.example"), historyItem("https://other.example/m"), historyItem("https://mars.example")});
    typed.results("m", kept);
    // The suggestion and three history rows, since "m" is in every "example".
    EXPECT_EQ(kept.rows().size(), 4u);
    // The text stays "m" and the same three positions match, so only the new history can tell the
    // index that the kept rows are stale. The first history row must now be mailbox.example.
    typed.setHistory({historyItem("https://mailbox.example/"), historyItem("https://other.example/m"), historyItem("https://mars.example")});
    fresh.setHistory({historyItem("https://mailbox.example/"), historyItem("https://other.example/m"), historyItem("https://mars.example")});
    typed.results("m", kept);
    EXPECT_EQ(rows(kept), rows(fresh.results("m"))) << "same matches, new rows";
    // A saved link now listed above takes its page out of the history rows.
    typed.setSavedLinks({saved('d', "https://mars.example", "Mars")});
    fresh.setSavedLinks({saved('d', "https://mars.example", "Mars")});
    typed.results("m", kept);
    EXPECT_EQ(rows(kept), rows(fresh.results("m")));
}

// A search that stops once some history rows are listed lists the first rows of the whole result, and
// resuming it gives the whole result, also when the text changed while rows were still to come.
TEST_F(QuickOpenIndexTest, ASearchStoppedEarlyListsTheFirstRowsAndResumesToTheWholeResult) {
    std::vector<QMItemRef> history;
    for (int i = 0; i < 40; ++i) {
        history.push_back(historyItem("https://site" + std::to_string(i % 7) + ".example/" + std::string(i % 5, 'x') + "/note-" + std::to_string(i),
                                      i % 3 ? "Notebook " + std::to_string(i) : ""));
    }
    // Its address matches too: listed above the history, it leaves the history rows.
    const std::vector<SavedLink> links{saved('d', "https://site3.example/xxx/note-3", "Note three")};
    const std::vector<std::vector<std::string>> typings{
        {"", "n", "no", "not", "note-1", "note-", "x", "xx", "site3", "site3.example/xxx", "zz", "book", ""},
        // Typed on while the text before still had matches to check, some of them already turned down.
        {"note", "note-1", "note-13", "note-2", "note-20", "note-201"},
    };
    for (const auto& typing : typings) {
        // The two loops vary how many history rows a search must list before it may stop and the
        // amount passed to each resume call, so that the pauses fall at different points.
        for (const std::size_t wanted : {1, 2, 5}) {
            for (const std::size_t entries : {1, 6}) {
                QuickOpenIndex typed;
                typed.setHistory(history);
                typed.setSavedLinks(links);
                QuickOpenResults kept;
                for (std::size_t step = 0; step < typing.size(); ++step) {
                    const auto& text = typing[step];
                    const auto context = "\"" + text + "\" wanted " + std::to_string(wanted) + " entries " + std::to_string(entries);
                    QuickOpenIndex fresh;
                    fresh.setHistory(history);
                    fresh.setSavedLinks(links);
                    const auto whole = fresh.results(text);
                    typed.results(text, kept, wanted);
                    // Stopping early concerns the history rows only: the head has to be whole at
                    // once. The size is asserted first because the loop after it indexes both
                    // lists.
                    ASSERT_EQ(kept.head.size(), whole.head.size()) << context;
                    for (std::size_t i = 0; i < kept.head.size(); ++i) EXPECT_EQ(kept.head[i]->identity, whole.head[i]->identity) << context;
                    ASSERT_LE(kept.history.size(), whole.history.size()) << context;
                    // A stopped search may list more than was wanted, but fewer only when the
                    // whole result has fewer.
                    EXPECT_GE(kept.history.size(), std::min(wanted, whole.history.size())) << context;
                    for (std::size_t i = 0; i < kept.history.size(); ++i) EXPECT_EQ(kept.history[i]->identity, whole.history[i]->identity) << context;
                    if (kept.complete) {
                        EXPECT_EQ(kept.history.size(), whole.history.size()) << context;
                    }
                    // Every other text is typed on before its rows are all listed.
                    if (step % 2) continue;
                    // Also runs when the search had already finished, so resume has to return true
                    // for a complete result too, or this loop would not end.
                    while (!typed.resume(kept, entries)) {
                    }
                    EXPECT_TRUE(kept.complete);
                    EXPECT_EQ(rows(kept), rows(whole)) << context;
                }
            }
        }
    }
}

// The refill moves the history rows it displaces into replaced, and holds one generation only. The
// page matching "recipes" is also a saved link, so that fill has no history rows; after "mail",
// replaced must therefore be empty and no longer hold the rows of the first fill.
TEST_F(QuickOpenIndexTest, ARefillKeepsOnlyTheRowsItReplacedForTheCallerToDrop) {
    QuickOpenResults kept;
    index.results("", kept);
    const auto all = kept.history;
    index.results("recipes", kept);
    EXPECT_EQ(kept.replaced, all);
    const auto recipes = kept.history;
    index.results("mail", kept);
    EXPECT_EQ(kept.replaced, recipes) << "the generation before is dropped";
}

TEST_F(QuickOpenIndexTest, SearchEngineChangeRetitlesTheSuggestion) {
    // The fixture sets no engine, and the suggestion reads "Search Google" until this call.
    index.setSearchSettings({SearchEngine::duckDuckGo, ""});
    EXPECT_EQ(index.results("weather").rows().at(0)->title, "Search DuckDuckGo");
}

// The new list is c.example, a.example. The old a.example and the new c.example share an id, as
// both addresses have 18 characters, yet a.example is found at row 1, so the id is not what pairs
// them. An entry that is gone keeps its row number, cut to the last row; an empty list gives -1,
// and no earlier entry gives row 0.
TEST(QuickOpenSelection, KeepsTheSameEntryOrTheRowNumber) {
    QuickOpenIndex index;
    index.setHistory({historyItem("https://a.example/"), historyItem("https://b.example/"), historyItem("https://c.example/")});
    const auto before = index.results("").rows();
    index.setHistory({historyItem("https://c.example/"), historyItem("https://a.example")});
    const auto after = index.results("").rows();
    EXPECT_EQ(rowToSelect(after, before[0], 0), 1) << "a.example moved down";
    EXPECT_EQ(rowToSelect(after, before[1], 1), 1) << "b.example is gone: same row number";
    EXPECT_EQ(rowToSelect(after, before[2], 2), 0);
    EXPECT_EQ(rowToSelect({after[0]}, before[1], 2), 0) << "a shorter list: its last row";
    EXPECT_EQ(rowToSelect({}, before[1], 1), -1);
    EXPECT_EQ(rowToSelect(after, nullptr, -1), 0);
}

// A history's changes taken in one by one list what the whole changed history lists.
TEST(QuickOpenIndexHistory, FollowingChangesListsWhatTheWholeHistoryLists) {
    const auto item = [](const std::string& name, const std::string& title = "") {
        auto made = std::make_shared<QMItem>("uuid-" + name, "url", "https://" + name + ".example/");
        if (!title.empty()) made->title = title;
        return made;
    };
    HistoryList list{item("alpha", "First"), item("beta"), item("gamma", "Third"), item("delta")};
    QuickOpenIndex followed;
    followed.setHistory(list);
    // The edits build on each other: a new page, a repeat visit to a listed one, a new title, a
    // removal, and a swap that changes nothing but the order. The swap needs at least three
    // entries left.
    const std::vector<std::function<void(HistoryList&)>> edits{
        [&](HistoryList& l) { SystemService::insertVisit(item("epsilon", "Fifth"), l, fromReferenceSeconds(1)); },
        [&](HistoryList& l) { SystemService::insertVisit(item("gamma"), l, fromReferenceSeconds(2)); },
        [&](HistoryList& l) { SystemService::setHistoryTitle("Beta page", *Url::parse("https://beta.example/"), l); },
        [&](HistoryList& l) { std::erase_if(l, [](const QMItemRef& i) { return i->content().find("alpha") != std::string::npos; }); },
        [&](HistoryList& l) { std::swap(l[0], l[2]); },
    };
    for (std::size_t step = 0; step < edits.size(); ++step) {
        const auto before = list;
        edits[step](list);
        // The followed index is not given the whole list again, so a change it took in wrongly
        // would also show in the steps after it.
        ASSERT_TRUE(followed.changeHistory({history_changes::between(before, list)}));
        QuickOpenIndex whole;
        whole.setHistory(list);
        // "a.example" is the end of the alpha, beta, gamma and delta hosts but not of epsilon's.
        // "page" is found only in the title that the third edit sets.
        for (const std::string typed : {"", "e", "beta", "page", "a.example"}) {
            const auto expected = whole.results(typed);
            const auto got = followed.results(typed);
            ASSERT_EQ(got.size(), expected.size()) << step << " " << typed;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i]->identity, expected[i]->identity) << step << " " << typed;
                EXPECT_EQ(got[i]->title, expected[i]->title) << step << " " << typed;
                // The suggestion's item is made for each search.
                if (got[i]->source == QuickOpenSource::recent) {
                    // Compares pointers: the row must hold the very item of the changed list, not
                    // an equal copy.
                    EXPECT_EQ(got[i]->item, expected[i]->item) << step << " " << typed;
                }
            }
        }
    }
    EXPECT_EQ(followed.historyCount(), list.size());
}

TEST(QuickOpenMenu, ItemsPerRowKind) {
    using A = QuickOpenMenuAction;
    const std::vector<A> common{A::open, A::copyAddress, A::makeApp};
    EXPECT_EQ(quickOpenMenu(QuickOpenSource::suggestion), common);
    EXPECT_EQ(quickOpenMenu(QuickOpenSource::pinned), common);
    EXPECT_EQ(quickOpenMenu(QuickOpenSource::saved), common);
    // Recent rows alone can be removed from this menu, behind a separator.
    EXPECT_EQ(quickOpenMenu(QuickOpenSource::recent), (std::vector<A>{A::open, A::copyAddress, A::makeApp, A::separator, A::removeFromRecents}));
}

TEST(QuickOpenLayoutTest, CardsForWindowSizesAndRowCounts) {
    struct Case {
        double width, height;
        std::size_t rows;
        Rect search, results;
        bool hidden;
    };
    // Heights count from the bottom edge. At 1280 by 1024 the search card sits at 1024 - 96 - 60 =
    // 868 and is centred at (1280 - 620) / 2 = 330. The results card is 66 points plus 58 per row,
    // with at least one row: 124 for none or one, 414 for six. It ends 10 points below the search
    // card, so 868 - 10 - 124 = 734. In the low windows the top gap is 17 percent of the height,
    // 49.3 of 290, and the results card stops 24 points above the bottom.
    const Case cases[] = {
        // Large window: 620-point cards, 96-point top gap, 6 rows at most.
        {1280, 1024, 0, {330, 868, 620, 60}, {330, 734, 620, 124}, false},
        {1280, 1024, 1, {330, 868, 620, 60}, {330, 734, 620, 124}, false},
        {1280, 1024, 40, {330, 868, 620, 60}, {330, 444, 620, 414}, false},
        // Narrow: 12-point margins.
        {340, 800, 3, {12, 644, 316, 60}, {12, 394, 316, 240}, false},
        // Low: 52-point search card; the results card squeezed, then hidden.
        {800, 290, 6, {90, 188.7, 620, 52}, {90, 24, 620, 154.7}, false},
        {800, 200, 6, {90, 114, 620, 52}, {90, 24, 620, 80}, true},
    };
    for (const auto& c : cases) {
        const auto layout = quickOpenLayout(c.width, c.height, c.rows);
        // Positions such as 188.7 have no exact binary value, so they are compared with a
        // tolerance.
        auto near = [](const Rect& a, const Rect& b) {
            return std::abs(a.x - b.x) < 0.01 && std::abs(a.y - b.y) < 0.01 && std::abs(a.width - b.width) < 0.01 && std::abs(a.height - b.height) < 0.01;
        };
        EXPECT_TRUE(near(layout.searchCard, c.search)) << c.width << "x" << c.height << " search " << rectToString(layout.searchCard);
        EXPECT_TRUE(near(layout.resultsCard, c.results)) << c.width << "x" << c.height << " results " << rectToString(layout.resultsCard);
        EXPECT_EQ(layout.resultsHidden, c.hidden) << c.width << "x" << c.height;
    }
    const auto large = quickOpenLayout(1280, 1024, 2);
    // Both rectangles are relative to their own card. The hint is centred in the 60-point height
    // and leaves 15 points on the right; the list holds two rows of 58 points, 8 points in from
    // each side.
    EXPECT_EQ(large.returnHint, (Rect{575, 15, 30, 30}));
    EXPECT_EQ(large.list, (Rect{8, 32, 604, 116}));
    // Flipping measures from the top instead: 1024 - 868 - 60 = 96.
    EXPECT_EQ(flipped(large.searchCard, 1024), (Rect{330, 96, 620, 60}));
    EXPECT_EQ(quickOpenCellTextWidth(600, 0) - quickOpenCellTextWidth(600, 2), 48);
    // A cell too narrow for its text gives 0, not a negative width.
    EXPECT_EQ(quickOpenCellTextWidth(50, 1), 0);
}

// Case folding keeps the ring on "å" but turns "ß" into "ss", so folded text can be longer than
// its source and offsets in one do not carry over to the other. The search text must be folded the
// same way as the text searched.
TEST(FoldedTextTest, FoldsCaseAndOptionallyDiacriticsWithoutTheLocale) {
    EXPECT_EQ(foldCase("HeLLo"), "hello");
    EXPECT_EQ(foldCase("ÅLAND Straße"), "åland strasse");
    EXPECT_EQ(foldCaseAndDiacritics("Crème BRÛLÉE"), "creme brulee");
    EXPECT_TRUE(containsFolded(foldCaseAndDiacritics("Ærø Café"), foldCaseAndDiacritics("cafe")));
    EXPECT_TRUE(containsFolded("anything", ""));
    // The length is given explicitly and only the first character is checked, which leaves open
    // what the invalid byte turns into.
    EXPECT_EQ(foldCase(std::string("a\xff", 2)).substr(0, 1), "a") << "invalid text does not throw";
}

}  // namespace
}  // namespace quenmar
