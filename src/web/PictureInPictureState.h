#pragma once
// What a tab knows about its pages' videos from the picture-in-picture page script: whether some frame
// holds a video that can float and whether one floats. Frames are told apart by the script's token.
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace quenmar {

struct PictureInPictureMessage {
    std::string event;             // "document", "videos", "floating", "playing"
    std::string frame;             // the frame's token, empty when missing
    bool fromMainFrame = false;
    std::optional<bool> present;   // "videos"
    std::optional<bool> active;    // "floating"; nothing when missing or not a Boolean
};

class PictureInPictureState {
public:
    void handle(const PictureInPictureMessage& message);
    // Toggling found nothing to change: the known video frames are forgotten (announcing the loss).
    void toggleFailed();
    void setActive(bool active, std::optional<std::string> frame);

    bool hasVideo() const { return hasVideo_; }
    bool isActive() const { return isActive_; }
    const std::optional<std::string>& activeFrame() const { return activeFrame_; }
    const std::optional<std::string>& mediaFrame() const { return mediaFrame_; }
    const std::set<std::string>& framesWithVideo() const { return framesWithVideo_; }

    std::function<void()> onChange;

private:
    void updateHasVideo();

    bool hasVideo_ = false;
    bool isActive_ = false;
    std::optional<std::string> activeFrame_;
    std::optional<std::string> mediaFrame_;
    std::set<std::string> framesWithVideo_;
};

}  // namespace quenmar
