/*
 * Drives the press state machine of a tab without a window. A press begins with press(); dragged()
 * may then ask for a drag with beginDrag, and the caller must report through dragAnswered()
 * whether it started. release() or cancel() yields the final step, and a running drag stays marked
 * until reset(). A separate helper decides when dragging moves the window.
 */
#include <gtest/gtest.h>

#include "workspace/toptabs/TopTabPress.h"

namespace quenmar::toptabs {
namespace {

using Step = TabPress::Step;

TEST(TopTabPress, HowFarThePointerTravelsDecidesBetweenClickAndDrag) {
    struct Case {
        const char* name;
        Point to;
        Step onMove;
        Step onRelease;
    };
    // The distance is measured in a straight line from the press at {100, 20}, and 5 itself
    // already counts. The diagonal moves by 3 and 4, each below 5, yet sqrt(9 + 16) = 5 begins the
    // drag.
    const Case cases[] = {
        {"4.9 points across selects", {104.9, 20}, Step::none, Step::select},
        {"5 points across drags", {105, 20}, Step::beginDrag, Step::endDrag},
        {"3-4-5 diagonal drags", {103, 24}, Step::beginDrag, Step::endDrag},
        {"upwards counts too", {100, 15}, Step::beginDrag, Step::endDrag},
    };
    for (const auto& c : cases) {
        TabPress press;
        press.press({100, 20});
        const Step moved = press.dragged(c.to);
        EXPECT_EQ(moved, c.onMove) << c.name;
        if (moved == Step::beginDrag) {
            // An accepted drag moves at once to the point given with the answer, without waiting
            // for another pointer event.
            EXPECT_EQ(press.dragAnswered(true, c.to), Step::moveDrag) << c.name;
        }
        EXPECT_EQ(press.release(true, 1, true), c.onRelease) << c.name;
    }
}

TEST(TopTabPress, ARunningDragMovesUntilReleasedAndStaysUntilTheStripResetsIt) {
    TabPress press;
    press.press({10, 10});
    ASSERT_EQ(press.dragged({30, 10}), Step::beginDrag);
    press.dragAnswered(true, {30, 10});
    EXPECT_EQ(press.dragged({31, 10}), Step::moveDrag);  // every later move, however small
    EXPECT_EQ(press.release(false, 1, true), Step::endDrag);  // even outside the item
    // endDrag does not clear the state: the drag counts as running until reset(), so a caller that
    // leaves it out keeps isDragging() true.
    EXPECT_TRUE(press.isDragging());
    press.reset();
    EXPECT_FALSE(press.isDragging());
    EXPECT_EQ(press.cancel(), Step::none);
}

TEST(TopTabPress, ARefusedDragEndsThePress) {
    TabPress press;
    press.press({10, 10});
    ASSERT_EQ(press.dragged({40, 10}), Step::beginDrag);
    EXPECT_EQ(press.dragAnswered(false, {40, 10}), Step::none);
    // After the refusal the press is over, so travelling further does not ask for a second drag.
    EXPECT_EQ(press.dragged({80, 10}), Step::none);
    EXPECT_EQ(press.release(true, 1, true), Step::none);  // does not select either
    EXPECT_FALSE(press.isDragging());
}

TEST(TopTabPress, EscapeOrLostFocusCancelsOnlyARunningDrag) {
    TabPress press;
    EXPECT_EQ(press.cancel(), Step::none);
    press.press({10, 10});
    EXPECT_EQ(press.cancel(), Step::none);  // a press that is not yet a drag lets Escape pass
    press.dragged({20, 10});
    press.dragAnswered(true, {20, 10});
    EXPECT_EQ(press.cancel(), Step::cancelDrag);
}

TEST(TopTabPress, Clicks) {
    struct Case {
        const char* name;
        bool inside;
        int clicks;
        bool handlesDoubleClick;
        Step step;
    };
    // Exactly two clicks make a double click, and just when someone handles it; three select like
    // one.
    const Case cases[] = {
        {"single click", true, 1, true, Step::select},
        {"double click", true, 2, true, Step::doubleClick},
        {"double click nobody handles selects", true, 2, false, Step::select},
        {"released outside the item", false, 1, true, Step::none},
        {"triple click", true, 3, true, Step::select},
    };
    for (const auto& c : cases) {
        TabPress press;
        press.press({5, 5});
        EXPECT_EQ(press.release(c.inside, c.clicks, c.handlesDoubleClick), c.step) << c.name;
        EXPECT_FALSE(press.isPressed()) << c.name;
    }
    TabPress unpressed;
    EXPECT_EQ(unpressed.release(true, 1, true), Step::none);
}

TEST(TopTabPress, WindowDragWaitsForThreePoints) {
    // The first argument tells whether the window has already moved, which lifts the threshold.
    EXPECT_FALSE(windowDragMoves(false, {0, 0}, {2.9, 0}));
    EXPECT_TRUE(windowDragMoves(false, {0, 0}, {3, 0}));
    EXPECT_TRUE(windowDragMoves(true, {0, 0}, {0.5, 0}));  // once moved, it follows every step
}

}  // namespace
}  // namespace quenmar::toptabs
