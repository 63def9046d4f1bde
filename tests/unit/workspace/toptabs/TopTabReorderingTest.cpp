/*
 * Checks how one tab is dragged along the strip. A ReorderStart captures the order, the visible
 * tabs, their frames and the pointer; TabReorder::begin accepts or refuses it. move() then shifts
 * the preview and reorders the tabs around it, and finish() turns the result into a move or
 * nothing. The last test covers the changes to tabs, selection or layout that a running drag
 * survives.
 */
#include <gtest/gtest.h>

#include "workspace/toptabs/TopTabReordering.h"

namespace quenmar::toptabs {
namespace {

// The tabs are kept beside the start because move() takes the list as an argument.
struct Fixture {
    std::vector<WorkspaceTabSummary> tabs;
    ReorderStart start;
};

// Tabs named by the letters given, the first `pinned` of them pinned, all visible at the given widths.
Fixture fixture(const std::string& names, const std::vector<double>& widths, int pinned = 0) {
    // The frames lie end to end from x 0. Each letter needs a width at the same index, and names
    // must not be empty, since the first tab becomes the selected one.
    Fixture f;
    double x = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        WorkspaceTabSummary tab;
        tab.id = std::string(1, names[i]);
        tab.isPinned = static_cast<int>(i) < pinned;
        f.tabs.push_back(tab);
        f.start.order.push_back(tab.id);
        f.start.visibleIndices.push_back(static_cast<int>(i));
        f.start.visibleTabIDs.push_back(tab.id);
        f.start.itemFrames.push_back(Rect{x, 6, widths[i], 40});
        x += widths[i];
    }
    f.start.selectedID = f.start.order.front();
    return f;
}

std::vector<std::string> ids(const std::vector<TabReorder::Placement>& placements) {
    std::vector<std::string> out;
    for (const auto& p : placements) out.push_back(p.id);
    return out;
}

TEST(TopTabReordering, DraggingToTheFirstSlotMovesTheTabThereAndSlidesTheOthers) {
    auto f = fixture("ABCDE", {100, 100, 100, 100, 100});
    f.start.id = "C";
    f.start.pointerX = 250;
    auto drag = TabReorder::begin(f.start);
    ASSERT_TRUE(drag);
    // The pointer took C, which starts at 200, 50 points in. At 240 the preview starts at 190 and
    // its centre is 240, nearer to the centre of its own slot at 250 than to the one at 150. The
    // result tells whether the order changed.
    EXPECT_FALSE(drag->move(240, f.tabs));  // still nearest its own slot
    EXPECT_TRUE(drag->move(40, f.tabs));
    EXPECT_EQ(drag->order(), (std::vector<std::string>{"C", "A", "B", "D", "E"}));
    // 40 - 50 would put the preview at -10.
    EXPECT_DOUBLE_EQ(drag->previewFrame().x, 0);  // held at the first slot
    EXPECT_EQ(ids(drag->placements()), (std::vector<std::string>{"C", "A", "B", "D", "E"}));
    EXPECT_DOUBLE_EQ(drag->placements()[1].frame.x, 100);
    EXPECT_EQ(drag->finish(true, f.start.order), (TabReorder::Move{"C", 0}));
    // Where they stood before the drag, for the snap back.
    EXPECT_EQ(ids(drag->originalPlacements()), f.start.order);
}

TEST(TopTabReordering, EndsThatMoveNothing) {
    auto f = fixture("ABCDE", {100, 100, 100, 100, 100});
    f.start.id = "C";
    f.start.pointerX = 250;
    auto drag = TabReorder::begin(f.start);
    ASSERT_TRUE(drag);
    // finish() can be called repeatedly on the same drag here, so the three ways to end without a
    // move are tried in turn.
    EXPECT_EQ(drag->finish(true, f.start.order), std::nullopt);  // dropped where it started
    drag->move(40, f.tabs);
    EXPECT_EQ(drag->finish(false, f.start.order), std::nullopt);  // outside, Escape, focus lost
    // E is missing from the current order, which no longer matches the one at the start, so an
    // index worked out from that start would not be valid.
    EXPECT_EQ(drag->finish(true, {"A", "B", "C", "D"}), std::nullopt);  // the tabs changed meanwhile
}

TEST(TopTabReordering, ATieBetweenTwoSlotsGoesLeft) {
    auto f = fixture("ABC", {100, 100, 100});
    f.start.id = "C";
    f.start.pointerX = 200;  // pointer at the item's left edge
    auto drag = TabReorder::begin(f.start);
    ASSERT_TRUE(drag);
    drag->move(50, f.tabs);  // preview centre at 100: as far from slot 0 as from slot 1
    EXPECT_EQ(drag->order(), (std::vector<std::string>{"C", "A", "B"}));
}

TEST(TopTabReordering, PinnedAndOrdinaryTabsStayInTheirOwnGroup) {
    auto f = fixture("PQABC", {44, 44, 100, 100, 100}, 2);
    f.start.id = "P";
    f.start.pointerX = 10;
    auto pinned = TabReorder::begin(f.start);
    ASSERT_TRUE(pinned);
    pinned->move(900, f.tabs);
    // The pinned group spans 0 to 88. Held at 44, the preview of 44 points ends exactly there.
    EXPECT_DOUBLE_EQ(pinned->previewFrame().x, 44);  // stops at the last pinned slot's right edge
    EXPECT_EQ(pinned->order(), (std::vector<std::string>{"Q", "P", "A", "B", "C"}));

    f.start.id = "B";
    f.start.pointerX = 200;
    auto ordinary = TabReorder::begin(f.start);
    ASSERT_TRUE(ordinary);
    ordinary->move(-500, f.tabs);
    EXPECT_DOUBLE_EQ(ordinary->previewFrame().x, 88);  // never left of the first ordinary slot
    EXPECT_EQ(ordinary->order(), (std::vector<std::string>{"P", "Q", "B", "A", "C"}));
    // The index counts the pinned tabs as well: P and Q take 0 and 1, so the first ordinary place
    // is 2.
    EXPECT_EQ(ordinary->finish(true, f.start.order), (TabReorder::Move{"B", 2}));
}

TEST(TopTabReordering, WithHiddenTabsTheIndexCountsEveryTab) {
    auto f = fixture("ABCDEF", {100, 100, 100, 100, 100, 100});
    // Only C to F show, from x 0.
    f.start.visibleIndices = {2, 3, 4, 5};
    // The three visible lists run in parallel: entry i of the indices, IDs and frames describes
    // the same tab, so they are replaced together.
    f.start.visibleTabIDs = {"C", "D", "E", "F"};
    f.start.itemFrames = {Rect{0, 6, 100, 40}, Rect{100, 6, 100, 40}, Rect{200, 6, 100, 40}, Rect{300, 6, 100, 40}};
    f.start.id = "F";
    f.start.pointerX = 350;
    auto drag = TabReorder::begin(f.start);
    ASSERT_TRUE(drag);
    drag->move(0, f.tabs);
    EXPECT_EQ(drag->order(), (std::vector<std::string>{"A", "B", "F", "C", "D", "E"}));
    EXPECT_EQ(ids(drag->placements()), (std::vector<std::string>{"F", "C", "D", "E"}));
    // F takes the first visible slot, but A and B are hidden before it, so its index in the full
    // order is 2 and not 0.
    EXPECT_EQ(drag->finish(true, f.start.order), (TabReorder::Move{"F", 2}));
}

TEST(TopTabReordering, EachTabKeepsItsOwnWidthWhileTheOthersMove) {
    auto f = fixture("AB", {100, 150});
    f.start.id = "B";
    f.start.pointerX = 110;
    auto drag = TabReorder::begin(f.start);
    ASSERT_TRUE(drag);
    // B was taken 10 points in, so the preview would start at -10 and is held at 0. The frames are
    // then laid out afresh from the left with each tab's own width: B covers 0 to 150 and A begins
    // at 150 instead of keeping its old slot.
    drag->move(0, f.tabs);
    const auto placed = drag->placements();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].id, "B");
    EXPECT_EQ(placed[0].frame, (Rect{0, 6, 150, 40}));
    EXPECT_EQ(placed[1].frame, (Rect{150, 6, 100, 40}));
}

TEST(TopTabReordering, RefusedStarts) {
    struct Case {
        const char* name;
        void (*change)(ReorderStart&);
    };
    const Case cases[] = {
        {"unknown tab", [](ReorderStart& s) { s.id = "Z"; }},
        {"hidden tab", [](ReorderStart& s) { s.visibleTabIDs.erase(s.visibleTabIDs.begin() + 1); s.itemFrames.pop_back(); }},
        {"no item", [](ReorderStart& s) { s.itemFrames[1].reset(); }},
        {"no width", [](ReorderStart& s) { s.itemFrames[1]->width = 0; }},
        {"another visible tab has no item", [](ReorderStart& s) { s.itemFrames[2].reset(); }},
    };
    for (const auto& c : cases) {
        auto f = fixture("ABC", {100, 100, 100});
        f.start.id = "B";
        // The change runs after the ID is set, since the first case replaces that ID.
        c.change(f.start);
        EXPECT_FALSE(TabReorder::begin(f.start)) << c.name;
    }
}

TEST(TopTabReordering, PresentationsAndLayoutsThatEndTheDrag) {
    auto f = fixture("ABC", {100, 100, 100});
    f.start.id = "B";
    auto drag = TabReorder::begin(f.start);
    ASSERT_TRUE(drag);
    // A is the tab selected at the start, so the second argument is compared with it and not with
    // the dragged B. A new selection or a new order ends the drag.
    EXPECT_TRUE(drag->survivesPresentation({"A", "B", "C"}, "A"));
    EXPECT_FALSE(drag->survivesPresentation({"A", "B", "C"}, "C"));
    EXPECT_FALSE(drag->survivesPresentation({"A", "C", "B"}, "A"));
    const std::vector<Rect> slots = {Rect{0, 6, 100, 40}, Rect{100, 6, 100, 40}, Rect{200, 6, 100, 40}};
    EXPECT_TRUE(drag->survivesLayout(slots, {0, 1, 2}));
    EXPECT_FALSE(drag->survivesLayout({Rect{0, 6, 90, 40}, slots[1], slots[2]}, {0, 1, 2}));  // resized
    // The frames are the same, but they now belong to other tabs, so comparing frames alone would
    // miss this.
    EXPECT_FALSE(drag->survivesLayout(slots, {1, 2, 3}));
}

}  // namespace
}  // namespace quenmar::toptabs
