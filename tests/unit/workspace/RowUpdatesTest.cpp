/*
 * Checks the plan of single-row removals and insertions that turns one list of rows into another.
 * Each plan is replayed on the old list, must end at the new one, and must have the expected
 * length. The length matters as much as the result, since removing and remaking all rows would
 * also reach the right list.
 */
#include "workspace/RowUpdates.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenmar;

namespace {

// Turns each letter into a row ID of its own, so "abc" becomes three rows.
std::vector<std::string> ids(const std::string& letters) {
    std::vector<std::string> result;
    for (char c : letters) result.emplace_back(1, c);
    return result;
}

// The list a view ends with after the steps, checking each step is possible where it is taken.
std::vector<std::string> applied(std::vector<std::string> rows, const std::vector<RowUpdate>& steps) {
    for (const auto& step : steps) {
        if (step.kind == RowUpdate::Kind::remove) {
            auto at = std::find(rows.begin(), rows.end(), step.id);
            EXPECT_NE(at, rows.end()) << "removes a row that is not there: " << step.id;
            if (at != rows.end()) rows.erase(at);
        } else {
            // An index equal to the size is valid and appends. EXPECT does not stop the test, so
            // the min below keeps a bad index from inserting past the end.
            EXPECT_LE(step.index, rows.size()) << step.id;
            rows.insert(rows.begin() + std::min(step.index, rows.size()), step.id);
        }
    }
    return rows;
}

}  // namespace

TEST(RowUpdatesTest, ReachesTheNextListTouchingOnlyTheRowsThatChange) {
    struct Case {
        const char* shown;
        const char* next;
        std::size_t steps;
    } cases[] = {
        {"", "", 0},
        {"abc", "abc", 0},
        {"", "abc", 3},
        {"abc", "", 3},
        {"abcdefgh", "xabcdefgh", 1},  // a tab opened at the top
        {"abcdefgh", "abcdefghx", 1},
        {"abcdefgh", "abcdxefgh", 1},
        {"abcdefgh", "abcefgh", 1},    // a tab closed
        {"abcdefgh", "bcdefgha", 2},   // the first row moved to the end: one row made again
        {"abcdefgh", "habcdefg", 2},
        {"abcdefgh", "abdcefgh", 2},
        {"abc", "cba", 4},
        {"abc", "xyz", 6},
        {"abcd", "dxbay", 7},
    };
    // The step counts are the rows of both lists minus twice the longest run of rows that can stay
    // in order. "abcd" to "dxbay" can keep just one row, so 4 + 5 - 2 = 7.
    for (const auto& c : cases) {
        const auto steps = planRowUpdates(ids(c.shown), ids(c.next));
        EXPECT_EQ(applied(ids(c.shown), steps), ids(c.next)) << c.shown << " -> " << c.next;
        EXPECT_EQ(steps.size(), c.steps) << c.shown << " -> " << c.next;
    }
}

TEST(RowUpdatesTest, OpeningOneTabBesideManyMakesOneRow) {
    std::vector<std::string> shown;
    for (int i = 0; i < 200; ++i) shown.push_back("tab" + std::to_string(i));
    auto next = shown;
    next.insert(next.begin() + 37, "opened");
    const auto steps = planRowUpdates(shown, next);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, RowUpdate::Kind::insert);
    EXPECT_EQ(steps[0].index, 37u);
}
