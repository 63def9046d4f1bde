#pragma once
// A workspace window keeps the size it was built with until it has been shown once; moves are accepted
// and remembered meanwhile. After the first show the last accepted frame is applied again.
#include <functional>
#include <optional>

#include "foundation/JsonConventions.h"
#include "foundation/Scheduler.h"

namespace quenmar {

class WindowFrameLock {
public:
    explicit WindowFrameLock(Rect initial) : current_(initial) {}

    // The window asks before changing its frame; true when the change may go ahead (it is then remembered).
    bool setFrame(const Rect& frame);
    // Content size changes are refused while locked.
    bool setContentSize(double width, double height);
    void setFrameOrigin(double x, double y);
    // Called when the window goes on screen or becomes key; the unlock happens once, on the next turn of
    // the loop. apply receives the remembered frame when it differs from the current one.
    void scheduleUnlock(Scheduler& scheduler, std::function<void(const Rect&)> apply);

    bool isLocked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
    bool unlockScheduled() const { return unlockScheduled_; }
    const std::optional<Rect>& originFrame() const { return originFrame_; }
    const Rect& current() const { return current_; }
    // The platform moved or resized the window by itself.
    void platformChangedFrame(const Rect& frame) { current_ = frame; }

private:
    bool locked_ = true;
    bool unlockScheduled_ = false;
    std::optional<Rect> originFrame_;
    Rect current_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenmar
