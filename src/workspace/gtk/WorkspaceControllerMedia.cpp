// A browser window's side of the tabs' audio and capture controls: the media poll of playing tabs, the
// volume control, muting, and pausing or resuming camera and microphone capture.
#include <gtkmm.h>

#include "web/gtk/PrivateWebKit.h"
#include "workspace/MediaControls.h"
#include "web/gtk/PageScript.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {
constexpr unsigned kMediaPollSeconds = 5;

// An unloaded tab counts as silent even if its audio flag is still set, so no script is sent to
// it.
bool playsSound(const WorkspaceTab& tab) { return tab.isPlayingAudio && !tab.isUnloaded; }
}  // namespace

// Brings progress and timer in line with the tabs: silent tabs lose their progress, and the timer
// stops when no tab plays. Otherwise the playing tabs are asked at once, so that a new one need
// not wait five seconds for its first progress.
void WorkspaceController::updateMediaPolling() {
    bool anyPlaying = false;
    for (auto& tab : tabs()) {
        if (!playsSound(*tab)) tab->mediaProgress.reset();
        else anyPlaying = true;
    }
    if (!anyPlaying) {
        pageState_.mediaPollTimer.disconnect();
        return;
    }
    for (auto& tab : tabs())
        if (playsSound(*tab)) runMediaScript(*tab);
    // Assigning a new connection would not stop the old timer, so a second one is never started
    // while the first runs.
    if (!pageState_.mediaPollTimer.connected()) {
        auto weak = anchor_.ref();
        pageState_.mediaPollTimer = Glib::signal_timeout().connect_seconds(
            [weak] {
                auto* self = weak.get();
                // Returning false removes the timer once the window's controller is gone.
                if (!self) return false;
                self->pollMedia();
                return true;
            },
            kMediaPollSeconds);
    }
}

void WorkspaceController::pollMedia() {
    for (auto& tab : tabs())
        if (playsSound(*tab)) runMediaScript(*tab);
}

// The answer arrives later, so the tab is looked up again by id and dropped if it has left the
// window. A script without a result is handled as empty text. The row is refreshed without saving
// the session, since this repeats with every poll.
void WorkspaceController::runMediaScript(WorkspaceTab& tab) {
    auto weak = anchor_.ref();
    evaluateForString(tab.webView().view(), mediaProgressScript(), [weak, id = tab.id](std::optional<std::string> text) {
        auto* self = weak.get();
        if (!self) return;
        auto* tab = self->tab(id);
        if (!tab) return;
        tab->mediaProgress = mediaProgressFromResult(text.value_or(""), SystemClock::shared().now());
        self->refreshTab(*tab, false);
    });
}

// At most one tab holds the volume control. With it open on tab A, a call for B selects B and
// moves it there; a second call for B closes it.
void WorkspaceController::toggleVolumeControl(const std::string& tabID) {
    auto* target = tab(tabID);
    if (!target) return;
    // The engine has no page volume: the audio button mutes instead.
    if (!private_webkit::supportsMediaVolume()) return toggleMute(tabID);
    if (volumeTabID_ == tabID) return endVolumeAdjustment(tabID);
    selectTab(*target);
    volumeTabID_ = tabID;
    refreshPresentation(false);
}

void WorkspaceController::endVolumeAdjustment(const std::string& tabID) {
    // Ending the control for a tab that no longer holds it must not close the one another tab has
    // opened since.
    if (volumeTabID_ != tabID) return;
    volumeTabID_.reset();
    refreshPresentation(false);
}

// The page gets a changed volume on every call, but the row is refreshed only when isTracking is
// false, so a run of tracking calls needs a last one without it. A value that roundedVolume
// rejects changes nothing.
void WorkspaceController::setVolume(double value, const std::string& tabID, bool isTracking) {
    const auto v = roundedVolume(value);
    auto* target = tab(tabID);
    if (!v || !target) return;
    const auto change = volumeChange(target->volume, target->mutesAudio, *v);
    if (change.changes) {
        target->volume = change.volume;
        target->mutesAudio = false;
        private_webkit::setMediaVolume(target->webView().view(), static_cast<float>(change.volume));
        // The engine's mute state is touched only when the change carries a value for it.
        if (change.setsMuted) private_webkit::setAudioMuted(target->webView().view(), *change.setsMuted);
    }
    if (!isTracking) refreshTab(*target, false);
}

// Volume and mute are decided together, and both go to the page, because toggling may change the
// volume too. Unlike setVolume, this also asks for the session to be saved.
void WorkspaceController::toggleMute(const std::string& tabID) {
    auto* target = tab(tabID);
    if (!target) return;
    const auto toggled = toggledMute(target->volume, target->mutesAudio);
    target->mutesAudio = toggled.mutesAudio;
    target->volume = toggled.volume;
    private_webkit::setMediaVolume(target->webView().view(), static_cast<float>(target->volume));
    private_webkit::setAudioMuted(target->webView().view(), toggled.mutesAudio);
    refreshTab(*target, true);
}

void WorkspaceController::toggleCapture(bool microphone, const std::string& tabID) {
    auto* target = tab(tabID);
    if (!target) return;
    auto* view = target->webView().view();
    const auto current = microphone ? webkit_web_view_get_microphone_capture_state(view) : webkit_web_view_get_camera_capture_state(view);
    // Nothing captures: there is nothing to pause, and resuming must not start a capture the page never asked for.
    if (current == WEBKIT_MEDIA_CAPTURE_STATE_NONE) return;
    const auto next = toggledCapture(current == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE ? CaptureState::active
                                     : current == WEBKIT_MEDIA_CAPTURE_STATE_MUTED ? CaptureState::muted
                                                                                   : CaptureState::none);
    // Every answer but muted becomes ACTIVE, which is why the NONE case has to return earlier. A
    // running camera whose next state is muted is set to MUTED and stays paused until the next
    // toggle.
    const auto state = next == CaptureState::muted ? WEBKIT_MEDIA_CAPTURE_STATE_MUTED : WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE;
    // The engine reports the new state through its property, which refreshes the presentation.
    if (microphone) webkit_web_view_set_microphone_capture_state(view, state);
    else webkit_web_view_set_camera_capture_state(view, state);
    refreshTab(*target, true);
}

}  // namespace quenmar
