#pragma once
// What one press on a tab item means: a click that selects, a double click, or, once the pointer has
// travelled far enough, a reorder drag that a release finishes and Escape or losing focus cancels.
// Points are in window coordinates.
#include <optional>

#include "workspace/chrome/WindowDraggingRules.h"

namespace quenmar::toptabs {

inline constexpr double kItemDragThreshold = 5;
inline constexpr double kWindowDragThreshold = 3;

class TabPress {
public:
    enum class Step {
        none,
        beginDrag,   // ask the strip; answer with dragAnswered()
        moveDrag,
        endDrag,     // a release with a point
        cancelDrag,  // Escape or the application losing focus
        select,
        doubleClick,
    };

    void press(Point at);
    Step dragged(Point at);
    // After beginDrag: a refused drag ends the press; later moves and the release do nothing.
    Step dragAnswered(bool accepted, Point at);
    Step release(bool insideItem, int clickCount, bool handlesDoubleClick);
    // Escape, or the application resigning active; only a running drag is cancelled.
    Step cancel();
    // The strip ended the drag.
    void reset();

    bool isDragging() const { return dragging_; }
    bool isPressed() const { return pressedAt_.has_value(); }
    std::optional<Point> pressedAt() const { return pressedAt_; }

private:
    std::optional<Point> pressedAt_;
    bool dragging_ = false;
    bool didDrag_ = false;
};

// A press on the strip's empty surface moves the window once the pointer has travelled 3 points.
bool windowDragMoves(bool alreadyMoved, Point pressAt, Point pointer);

}  // namespace quenmar::toptabs
