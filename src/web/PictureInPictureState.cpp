/*
 * Turns page script messages into two flags, each announced through `onChange` only when it flips.
 * Whether there is a video follows from a set of frame tokens, so with two frames holding videos,
 * losing one changes nothing. A new document resets everything.
 */
#include "web/PictureInPictureState.h"

namespace quenmar {

void PictureInPictureState::setActive(bool active, std::optional<std::string> frame) {
    // Updated before the early return: floating may move to another frame without a notice.
    activeFrame_ = std::move(frame);
    if (isActive_ == active) return;
    isActive_ = active;
    if (onChange) onChange();
}

void PictureInPictureState::updateHasVideo() {
    bool now = !framesWithVideo_.empty();
    if (now == hasVideo_) return;
    hasVideo_ = now;
    if (onChange) onChange();
}

void PictureInPictureState::handle(const PictureInPictureMessage& message) {
    if (message.event == "document") {
        mediaFrame_.reset();
        framesWithVideo_.clear();
        setActive(false, std::nullopt);
        updateHasVideo();
    } else if (message.event == "playing") {
        mediaFrame_ = message.fromMainFrame ? std::nullopt : std::optional<std::string>(message.frame);
    } else if (message.event == "floating") {
        if (message.active && *message.active) setActive(true, message.frame);
        else setActive(false, std::nullopt);
    } else if (message.event == "videos") {
        if (message.present == true) framesWithVideo_.insert(message.frame);
        else framesWithVideo_.erase(message.frame);
        updateHasVideo();
    }
}

void PictureInPictureState::toggleFailed() {
    // The first failure while a video floats only ends that state; the known video frames are
    // kept.
    if (isActive_) {
        setActive(false, std::nullopt);
        return;
    }
    framesWithVideo_.clear();
    updateHasVideo();
}

}  // namespace quenmar
