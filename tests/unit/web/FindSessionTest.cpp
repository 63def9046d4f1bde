/*
 * Checks the find bar's logic against an engine that only records calls. The tests play the
 * engine's part and call resultArrived() themselves, so they decide how late a result comes. One
 * search runs at a time; text typed meanwhile waits, and an outdated result only lets the waiting
 * search start. Hiding the bar, loading a page or leaving the tab holds searches back.
 */
#include "web/FindSession.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace quenmar {
namespace {

struct RecordingEngine : FindEngine {
    std::vector<std::pair<std::string, bool>> finds;
    int clears = 0;
    void find(const std::string& query, bool backwards) override { finds.emplace_back(query, backwards); }
    void clearHighlight() override { ++clears; }
};

class FindSessionTest : public ::testing::Test {
protected:
    RecordingEngine engine;
    FindSession session{engine};
};

TEST_F(FindSessionTest, OnlyTheNewestTextWaitsAndStaleResultsChangeNothing) {
    session.show();
    EXPECT_TRUE(engine.finds.empty());  // nothing typed yet
    session.textChanged("a");
    // "ab" is never searched for: "abc" replaces it while the search for "a" is still running.
    session.textChanged("ab");
    session.textChanged("abc");
    ASSERT_EQ(engine.finds.size(), 1u);
    session.resultArrived(true);  // for "a": stale
    EXPECT_EQ(session.status(), "");
    EXPECT_FALSE(session.arrowsEnabled());
    ASSERT_EQ(engine.finds.size(), 2u);
    EXPECT_EQ(engine.finds.back().first, "abc");
    session.resultArrived(false);
    EXPECT_EQ(session.status(), "Not found");
    EXPECT_FALSE(session.arrowsEnabled());
    EXPECT_EQ(engine.clears, 1);  // the highlight of "a" went

    session.textChanged("b");
    session.resultArrived(true);
    EXPECT_EQ(session.status(), "");
    EXPECT_TRUE(session.arrowsEnabled());

    // Emptying the field takes down the highlight of "b", and a result that comes in afterwards
    // must not bring the arrows back.
    session.textChanged("");
    session.resultArrived(false);
    EXPECT_FALSE(session.arrowsEnabled());
    EXPECT_EQ(engine.clears, 2);
}

TEST_F(FindSessionTest, BarLoadingAndActivation) {
    session.setText("x");
    session.search(false);
    EXPECT_TRUE(engine.finds.empty());  // bar hidden
    session.show();
    ASSERT_EQ(engine.finds.size(), 1u);  // opened with text: searches at once
    session.resultArrived(true);
    session.show();  // already open: no new search
    EXPECT_EQ(engine.finds.size(), 1u);

    session.setLoading(true);
    // While the page loads, even an explicit search is dropped, so the count stays at 1.
    session.search(true);
    EXPECT_EQ(engine.finds.size(), 1u);
    session.setLoading(false);
    session.refresh();
    EXPECT_EQ(engine.finds.size(), 2u);
    session.resultArrived(true);

    // Leaving the tab clears the highlight; coming back searches again for the same text.
    session.setActive(false);
    EXPECT_EQ(engine.clears, 1);
    session.setActive(true);
    EXPECT_EQ(engine.finds.size(), 3u);
    session.resultArrived(true);
    session.search(true);
    EXPECT_EQ(engine.finds.back(), std::make_pair(std::string("x"), true));
    // Hidden with the backwards search still unanswered, so its result finds the bar closed.
    session.hide();
    session.resultArrived(true);  // after closing: leftovers cleared, status untouched
    EXPECT_FALSE(session.isBarVisible());
    EXPECT_EQ(session.status(), "");
    EXPECT_EQ(engine.clears, 3);
}

// A count equal to the maximum is still exact; only one above it turns into "More than".
TEST(FindMatchCountText, SaysHowManyMatchesUpToTheEnginesMaximum) {
    const std::vector<std::tuple<unsigned, unsigned, std::string>> cases = {
        {1, 1000, "1 match"},
        {2, 1000, "2 matches"},
        {1000, 1000, "1000 matches"},
        {1001, 1000, "More than 1000 matches"},
        {4294967295u, 1000, "More than 1000 matches"},  // what the engine reports past its maximum
    };
    for (const auto& [count, maximum, text] : cases) EXPECT_EQ(findMatchCountText(count, maximum), text) << count;
}

}  // namespace
}  // namespace quenmar
