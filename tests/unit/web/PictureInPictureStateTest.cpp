/*
 * Feeds page messages into the picture in picture state and counts its change notifications.
 * Messages carry the frame they came from, and the state remembers which frame plays and which one
 * floats. A new document clears both the video and the floating state.
 */
#include "web/PictureInPictureState.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(PictureInPictureState, FollowsThePageMessages) {
    PictureInPictureState state;
    int changes = 0;
    state.onChange = [&] { ++changes; };
    state.handle({"videos", "sub", false, true, std::nullopt});
    EXPECT_TRUE(state.hasVideo());
    EXPECT_EQ(changes, 1);
    state.handle({"playing", "sub", false, std::nullopt, std::nullopt});
    EXPECT_EQ(state.mediaFrame(), "sub");
    state.handle({"playing", "top", true, std::nullopt, std::nullopt});
    // The main frame is stored as no frame, so playback at the top replaces the remembered
    // subframe with an empty value.
    EXPECT_EQ(state.mediaFrame(), std::nullopt);
    state.handle({"floating", "sub", false, std::nullopt, true});
    EXPECT_TRUE(state.isActive());
    EXPECT_EQ(state.activeFrame(), "sub");
    state.handle({"floating", "sub", false, std::nullopt, std::nullopt});  // not a Boolean: inactive
    EXPECT_FALSE(state.isActive());
    // The three are the video found, floating on and floating off; the two playing messages did
    // not notify.
    EXPECT_EQ(changes, 3);

    state.handle({"floating", "sub", false, std::nullopt, true});
    state.handle({"document", "top", true, std::nullopt, std::nullopt});  // a new page
    EXPECT_FALSE(state.isActive());
    EXPECT_FALSE(state.hasVideo());
    // Floating again makes four, and the new document adds two because it clears both floating and
    // video.
    EXPECT_EQ(changes, 6);
    state.handle({"unknown", "x", false, true, true});
    EXPECT_EQ(changes, 6);
}

TEST(PictureInPictureState, FailedTogglesForgetWhatTheyReliedOn) {
    PictureInPictureState state;
    state.handle({"videos", "a", true, true, std::nullopt});
    // While nothing floats, a failure drops the belief that there is a video; while something
    // floats, it drops the active state.
    state.toggleFailed();
    EXPECT_FALSE(state.hasVideo());
    state.setActive(true, std::nullopt);
    state.toggleFailed();
    EXPECT_FALSE(state.isActive());
}

}  // namespace
}  // namespace quenmar
