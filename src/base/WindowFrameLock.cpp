/*
 * Refuses size changes while locked, and keeps the last accepted frame beside the current one so
 * that the posted unlock can restore it after the platform has changed the window by itself.
 */
#include "base/WindowFrameLock.h"

namespace quenmar {

bool WindowFrameLock::setFrame(const Rect& frame) {
    if (locked_ && (frame.width != current_.width || frame.height != current_.height)) return false;
    originFrame_ = frame;
    current_ = frame;
    return true;
}

bool WindowFrameLock::setContentSize(double width, double height) {
    if (locked_) return false;
    current_.width = width;
    current_.height = height;
    originFrame_ = current_;
    return true;
}

void WindowFrameLock::setFrameOrigin(double x, double y) {
    current_.x = x;
    current_.y = y;
    // A move alone creates no remembered frame, so the unlock then applies nothing.
    if (originFrame_) {
        originFrame_->x = x;
        originFrame_->y = y;
    }
}

void WindowFrameLock::scheduleUnlock(Scheduler& scheduler, std::function<void(const Rect&)> apply) {
    if (unlockScheduled_) return;
    unlockScheduled_ = true;
    // The task may run after this object is gone; alive_ dies with it, and the expired pointer
    // stops the task before it touches a member.
    std::weak_ptr<bool> alive = alive_;
    scheduler.post([this, alive, apply = std::move(apply)] {
        if (alive.expired()) return;
        locked_ = false;
        if (originFrame_ && !(*originFrame_ == current_)) {
            current_ = *originFrame_;
            if (apply) apply(*originFrame_);
        }
    });
}

}  // namespace quenmar
