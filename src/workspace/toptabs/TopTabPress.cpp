/*
 * Turns the pointer events of one press into steps that the caller carries out. press() stores the
 * point, dragged() asks for a drag once the pointer is 5 points away, dragAnswered() settles that
 * request, and release() ends it as a click or a drop. After endDrag or cancelDrag the object
 * still reports dragging until reset() is called.
 */
#include "workspace/toptabs/TopTabPress.h"

#include <cmath>

namespace quenmar::toptabs {

void TabPress::press(Point at) {
    pressedAt_ = at;
    dragging_ = false;
    didDrag_ = false;
}

TabPress::Step TabPress::dragged(Point at) {
    if (!pressedAt_) return Step::none;
    if (dragging_) return Step::moveDrag;
    if (didDrag_) return Step::none;
    if (std::hypot(at.x - pressedAt_->x, at.y - pressedAt_->y) < kItemDragThreshold) return Step::none;
    didDrag_ = true;
    dragging_ = true;
    return Step::beginDrag;
}

TabPress::Step TabPress::dragAnswered(bool accepted, Point) {
    if (!accepted) {
        // With the press point gone, the release that follows can't count as a click.
        reset();
        return Step::none;
    }
    return Step::moveDrag;
}

TabPress::Step TabPress::release(bool insideItem, int clickCount, bool handlesDoubleClick) {
    if (dragging_) {
        // Without a press point, dragged() returns none even though dragging_ is still set.
        pressedAt_.reset();
        didDrag_ = false;
        return Step::endDrag;  // stays dragging until the strip resets it
    }
    const bool click = pressedAt_ && !didDrag_ && insideItem;
    pressedAt_.reset();
    didDrag_ = false;
    if (!click) return Step::none;
    return clickCount == 2 && handlesDoubleClick ? Step::doubleClick : Step::select;
}

TabPress::Step TabPress::cancel() { return dragging_ ? Step::cancelDrag : Step::none; }

void TabPress::reset() {
    dragging_ = false;
    pressedAt_.reset();
}

bool windowDragMoves(bool alreadyMoved, Point pressAt, Point pointer) {
    return alreadyMoved || std::hypot(pointer.x - pressAt.x, pointer.y - pressAt.y) >= kWindowDragThreshold;
}

}  // namespace quenmar::toptabs
