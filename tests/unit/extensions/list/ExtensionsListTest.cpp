/*
 * Checks the layout sums of the extensions list and the model behind its rows. The layout tests
 * call free functions with fixed widths, so the results do not hang on any font. The model tests
 * work against a fake source that records requests and holds them until a test calls answer, which
 * makes the time between a click and its outcome visible. When the model asks for a reload, the
 * fixture's hook runs it, and tests that edit the source's list call reload themselves.
 */
#include <gtest/gtest.h>

#include "extensions/list/ExtensionsListModel.h"
#include "support/FakeExtensionsListSource.h"

namespace quenmar {
namespace {

using test::extensionSnapshot;

// Stands in for measuring real button texts. All four together need 80 + 110 + 70 + 65 plus three
// gaps of 8, which is 349 and too much for one line of 288.
int fixedWidth(ExtensionRowAction action) {
    switch (action) {
        case ExtensionRowAction::access: return 80;
        case ExtensionRowAction::open: return 110;
        case ExtensionRowAction::options: return 70;
        case ExtensionRowAction::remove: return 65;
    }
    return 0;
}

TEST(ExtensionsListLayout, BreaksButtonWidthsIntoLines) {
    struct Case {
        std::vector<int> widths;
        int maximum;
        std::vector<std::vector<std::size_t>> lines;
    };
    // The lines hold positions in widths, not the widths themselves. 288 is what a row of 312
    // leaves between side margins of 12.
    const Case cases[] = {
        {{65}, 288, {{0}}},
        {{80, 110, 70}, 288, {{0, 1, 2}}},         // 80+8+110+8+70 = 276
        {{80, 110, 70, 65}, 288, {{0, 1, 2}, {3}}},  // the fourth would need 349
        {{300, 50}, 288, {{0}, {1}}},              // too wide: alone on its line, the next starts anew
        {{100, 180}, 288, {{0, 1}}},               // exactly 288
        {{}, 288, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(extensionButtonLines(c.widths, c.maximum), c.lines);
}

TEST(ExtensionsListLayout, RowHeightFollowsButtonLinesAndLoading) {
    auto plain = extensionSnapshot("A", "Plain");
    EXPECT_EQ(availableExtensionRowActions(plain), std::vector<ExtensionRowAction>{ExtensionRowAction::remove});
    EXPECT_EQ(extensionRowHeight(plain, 312, fixedWidth), 104);
    plain.isLoading = true;
    // The loading text adds 22 to the plain 104, which itself is 84 plus one line of buttons 20
    // high.
    EXPECT_EQ(extensionRowHeight(plain, 312, fixedWidth), 126);

    auto full = extensionSnapshot("B", "Full");
    // Permissions, an action and an options page together add three buttons to the remove button
    // that the plain row already has.
    full.permissions = {"storage"};
    full.hasAction = full.hasOptions = true;
    EXPECT_EQ(availableExtensionRowActions(full).size(), 4u);
    EXPECT_EQ(extensionRowHeight(full, 312, fixedWidth), 130) << "two lines: 84 + 40 + 6";
    // Four buttons of 60 with three gaps of 8 take 264, so they fit one line and the height falls
    // back to that of a plain row.
    EXPECT_EQ(extensionRowHeight(full, 312, [](ExtensionRowAction) { return 60; }), 104);
}

TEST(ExtensionsListLayout, ListHeightForEmptyOneAndTwelveRows) {
    // The last flag is worth 34 with or without rows: 168 - 134 and 192 - 158.
    EXPECT_EQ(extensionsListHeight({}, true, true), 168);
    EXPECT_EQ(extensionsListHeight({}, true, false), 134);
    EXPECT_EQ(extensionsListHeight({104}, false, true), 192);
    EXPECT_EQ(extensionsListHeight({104}, false, false), 158);
    // Twelve rows alone would take 1248, so 420 is the upper limit of the list.
    EXPECT_EQ(extensionsListHeight(std::vector<int>(12, 104), false, true), 420);
}

TEST(ExtensionsListLayout, RowFramesFromTheTopEdge) {
    const auto frames = extensionRowFrames(312, 126, true, true, 500, {65, 80, 200});
    // Ends at 254, which leaves 8 before the switches at 262; these in turn end at 300, the margin
    // of 12 from the right edge.
    EXPECT_EQ(frames.name, (RowRect{12, 10, 242, 16}));
    // The 500 asked for is cut to 220, ending at 232, 3 before the status button. The last check
    // of this test has room enough, and there 20 becomes 24.
    EXPECT_EQ(frames.version, (RowRect{12, 29, 220, 14})) << "shrinks for the information button";
    EXPECT_EQ(frames.status, (RowRect{235, 27, 18, 18}));
    EXPECT_EQ(frames.loading, (RowRect{12, 73, 288, 14})) << "87 below the top edge";
    EXPECT_EQ(frames.toggle, (RowRect{262, 16, 38, 22}));
    EXPECT_EQ(frames.privateToggle, (RowRect{262, 43, 38, 22}));
    // Lies on the last unit of the height passed in, 126 - 1, even though the second line of
    // buttons reaches down to 141.
    EXPECT_EQ(frames.separator, (RowRect{16, 125, 280, 1}));
    ASSERT_EQ(frames.buttons.size(), 3u);
    EXPECT_EQ(frames.buttons[0], (RowRect{12, 95, 65, 20})) << "lower edge 115 below the top while loading";
    EXPECT_EQ(frames.buttons[1], (RowRect{85, 95, 80, 20}));
    // After the second button the next would start at 85 + 80 + 8 = 173 and end at 373, past the
    // right margin at 300, so it wraps.
    EXPECT_EQ(frames.buttons[2], (RowRect{12, 121, 200, 20})) << "next line 26 lower";
    EXPECT_EQ(extensionRowFrames(312, 104, false, false, 20, {}).version.width, 24);
}

class ExtensionsListModelTest : public ::testing::Test {
protected:
    ExtensionsListModelTest() {
        source.list = {extensionSnapshot("A", "Alpha"), extensionSnapshot("B", "Beta")};
        // Reloads from inside the callback, so reload has to cope with being called while the
        // model is still handling an answer.
        model.onNeedsReload = [this] {
            ++reloads;
            model.reload();
        };
        model.reload();
    }
    // Must come before model, which is constructed from it.
    test::FakeExtensionsListSource source;
    ExtensionsListModel model{source};
    int reloads = 0;
};

TEST_F(ExtensionsListModelTest, HidesBuiltInAndPasswordAgentAndKeepsOrder) {
    auto bundled = extensionSnapshot("C", "Built in");
    bundled.isBundled = true;
    auto agent = extensionSnapshot("D", "Passwords");
    agent.isPasswordAgent = true;
    // One hidden extension goes in front and one behind, so row numbers and the last separator
    // must follow the visible rows, not the source's list.
    source.list.insert(source.list.begin(), bundled);
    source.list.push_back(agent);
    // reload tells whether the visible identifiers changed. The source now has four entries, but A
    // and B are still the ones shown.
    EXPECT_FALSE(model.reload()) << "same identifiers";
    ASSERT_EQ(model.snapshots().size(), 2u);
    EXPECT_TRUE(model.row(0).showsSeparator);
    EXPECT_FALSE(model.row(1).showsSeparator) << "no line under the last row";

    source.list = {bundled};
    EXPECT_TRUE(model.reload());
    EXPECT_TRUE(model.isEmpty());
    EXPECT_STREQ(model.emptyText(), "No extensions installed yet.");
    // No reload follows: the text must ask the source for its availability at the time of the
    // call.
    source.available = false;
    EXPECT_STREQ(model.emptyText(), BrowserExtensions::kUnavailableText);
}

TEST_F(ExtensionsListModelTest, PendingSwitchBlocksTheRowUntilAnswered) {
    model.setEnabled(false, "A");
    ASSERT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(model.row(0).pendingValue, false);
    EXPECT_TRUE(model.row(0).isBusy());
    // All three calls aim at the busy extension and must be dropped, not queued.
    model.setPrivateAccess(true, "A");
    model.setEnabled(true, "A");
    model.remove("A");
    EXPECT_EQ(source.requests.size(), 1u) << "one operation at a time per extension";
    model.setPrivateAccess(true, "B");
    EXPECT_EQ(source.requests.size(), 2u) << "other extensions are free";

    // Two requests are open now, and this answer has to settle the one for A, made first.
    source.answer();
    EXPECT_FALSE(model.row(0).isBusy());
    EXPECT_FALSE(model.row(0).snapshot.isEnabled);
    EXPECT_FALSE(model.row(0).errorMessage);
}

TEST_F(ExtensionsListModelTest, RefusedSwitchReturnsToTheStoredStateWithItsError) {
    model.setEnabled(false, "A");
    // An answer with a text is a refusal; one without is a success.
    source.answer("This extension is no longer installed.");
    const auto row = model.row(0);
    EXPECT_FALSE(row.pendingValue);
    EXPECT_TRUE(row.snapshot.isEnabled) << "the stored state, not the asked one";
    EXPECT_EQ(row.errorMessage, "This extension is no longer installed.");

    // The error outlives a successful open but goes with the next switch.
    EXPECT_TRUE(model.openPage(ExtensionRowAction::options, "A"));
    EXPECT_EQ(model.row(0).errorMessage, "This extension is no longer installed.");
    // The old error goes as soon as the switch is asked for, as no answer has been given yet.
    model.setPrivateAccess(true, "A");
    EXPECT_FALSE(model.row(0).errorMessage);
}

TEST_F(ExtensionsListModelTest, FailedOpenAndRemoveKeepTheirTextAndErrorsLeaveWithTheExtension) {
    source.openFailures["B"] = "Enable this extension before opening its controls.";
    EXPECT_FALSE(model.openPage(ExtensionRowAction::open, "B"));
    EXPECT_EQ(model.row(1).errorMessage, "Enable this extension before opening its controls.");
    model.remove("A");
    source.answer("Built-in extensions cannot be disabled or removed.");
    EXPECT_EQ(model.row(0).errorMessage, "Built-in extensions cannot be disabled or removed.");

    source.list.erase(source.list.begin() + 1);
    // The model has to see the list once without B; if B were put back first, its error would have
    // no reason to go.
    model.reload();
    source.list.push_back(extensionSnapshot("B", "Beta"));
    model.reload();
    EXPECT_FALSE(model.row(1).errorMessage) << "the error left with the extension";
}

// Asserts nothing itself: the sanitizer build (tools/test.sh) fails it on any use of the freed list.
TEST_F(ExtensionsListModelTest, AnswerAfterTheListIsGoneIsDropped) {
    // A list of its own on the heap, because it must be destroyed while the source lives on with
    // the open request.
    auto list = std::make_unique<ExtensionsListModel>(source);
    list->reload();
    list->setEnabled(false, "A");
    list.reset();
    source.answer("late");
    SUCCEED();
}

}  // namespace
}  // namespace quenmar
