// A browser window's side of the tabs' audio and capture controls: the media poll of playing tabs, the
// volume control, muting, and pausing or resuming camera and microphone capture.
#include "workspace/gtk/TabMediaControls.h"

#include <webkit/webkit.h>

#include "web/gtk/PrivateWebKit.h"
#include "workspace/MediaControls.h"
#include "web/gtk/PageScript.h"
#include "workspace/gtk/WindowActions.h"

namespace quenmar {
namespace {
constexpr unsigned kMediaPollSeconds = 5;

// An unloaded tab counts as silent even if its audio flag is still set, so no script is run in it.
bool playsSound(const WorkspaceTab& tab) { return tab.isPlayingAudio && !tab.isUnloaded; }
}  // namespace

TabMediaControls::TabMediaControls(WorkspaceWindowContext& window) : window_(window) {
    observation_ = window_.tabList().observe([this](const TabListChange& change) { tabListDidChange(change); });
}

// Ends the timer at once; the weak reference in its callback would otherwise end it only at the
// next tick.
TabMediaControls::~TabMediaControls() { pollTimer_.disconnect(); }

void TabMediaControls::tabListDidChange(const TabListChange& change) {
    // With the control open on tab A, selecting B closes it, while selecting A again or a change
    // with an empty id leaves it open.
    if (change.kind == TabListChange::Kind::selection && !change.id.empty() && volumeTabID_ && *volumeTabID_ != change.id)
        volumeTabID_.reset();
}

void TabMediaControls::installActions(Gtk::ApplicationWindow& w) {
    // The window keeps these actions and may outlive this object, so they hold only a weak
    // reference to it.
    const auto weak = anchor_.ref();
    addTabAction<TabMediaControls>(w, "toggleMuteTab", weak, [](TabMediaControls& m, const std::string& id) { m.toggleMute(id); });
    addTabAction<TabMediaControls>(w, "toggleCameraTab", weak, [](TabMediaControls& m, const std::string& id) { m.toggleCapture(false, id); });
    addTabAction<TabMediaControls>(w, "toggleMicrophoneTab", weak,
                                   [](TabMediaControls& m, const std::string& id) { m.toggleCapture(true, id); });
    addTabAction<TabMediaControls>(w, "toggleVolumeControl", weak,
                                   [](TabMediaControls& m, const std::string& id) { m.toggleVolumeControl(id); });
}

void TabMediaControls::stopPolling() { pollTimer_.disconnect(); }

// Has to be called when a tab starts or stops playing, since this is what starts the timer and
// what stops it when nothing plays. The ticks themselves only ask for progress.
void TabMediaControls::updatePolling() {
    bool anyPlaying = false;
    for (auto& tab : window_.tabList().tabs()) {
        // Progress of a silent tab is forgotten, because the tab menu and the unload schedules
        // read it and would otherwise work with an old position.
        if (!playsSound(*tab)) tab->mediaProgress.reset();
        else anyPlaying = true;
    }
    if (!anyPlaying) {
        pollTimer_.disconnect();
        return;
    }
    // Asks at once as well, so that the first progress does not wait for the first tick five
    // seconds later.
    for (auto& tab : window_.tabList().tabs())
        if (playsSound(*tab)) runMediaScript(*tab);
    // A timer already running is kept, so repeated calls neither add a second one nor push back
    // its next tick.
    if (!pollTimer_.connected()) {
        auto weak = anchor_.ref();
        pollTimer_ = Glib::signal_timeout().connect_seconds(
            [weak] {
                auto* self = weak.get();
                // Returning false removes the timeout from the main loop.
                if (!self) return false;
                self->poll();
                return true;
            },
            kMediaPollSeconds);
    }
}

void TabMediaControls::poll() {
    for (auto& tab : window_.tabList().tabs())
        if (playsSound(*tab)) runMediaScript(*tab);
}

void TabMediaControls::runMediaScript(WorkspaceTab& tab) {
    auto weak = anchor_.ref();
    // The answer comes later, when the window's controls or the tab may be gone. The callback
    // therefore keeps the id, not the tab, and looks it up again.
    evaluateForString(tab.webView().view(), mediaProgressScript(), [weak, id = tab.id](std::optional<std::string> text) {
        auto* self = weak.get();
        if (!self) return;
        auto* tab = self->window_.tab(id);
        if (!tab) return;
        // A script that gave no text is passed on as empty text, and the result replaces the
        // earlier progress either way.
        tab->mediaProgress = mediaProgressFromResult(text.value_or(""), SystemClock::shared().now());
        self->window_.refreshTab(*tab, false);
    });
}

void TabMediaControls::toggleVolumeControl(const std::string& tabID) {
    auto* target = window_.tab(tabID);
    if (!target) return;
    // The engine has no page volume: the audio button mutes instead.
    if (!private_webkit::supportsMediaVolume()) return toggleMute(tabID);
    // A second call for the same tab closes the control.
    if (volumeTabID_ == tabID) return endVolumeAdjustment(tabID);
    // Selecting comes first because the control belongs to the selected tab: the selection change
    // closes one left open on another tab before this id is stored.
    window_.selectTab(*target);
    volumeTabID_ = tabID;
    window_.refreshPresentation(false);
}

void TabMediaControls::endVolumeAdjustment(const std::string& tabID) {
    // A late call for a tab whose control has already given way to another must not close the
    // newer one.
    if (volumeTabID_ != tabID) return;
    volumeTabID_.reset();
    window_.refreshPresentation(false);
}

// Called repeatedly during a drag with isTracking true, then once with it false. A value that
// roundedVolume turns down or an id without a tab changes nothing.
void TabMediaControls::setVolume(double value, const std::string& tabID, bool isTracking) {
    const auto v = roundedVolume(value);
    auto* target = window_.tab(tabID);
    if (!v || !target) return;
    const auto change = volumeChange(target->volume, target->mutesAudio, *v);
    if (change.changes) {
        target->volume = change.volume;
        // Any change of volume ends muting in the tab's own state; the engine's mute is touched
        // only when volumeChange asks for it.
        target->mutesAudio = false;
        private_webkit::setMediaVolume(target->webView().view(), static_cast<float>(change.volume));
        if (change.setsMuted) private_webkit::setAudioMuted(target->webView().view(), *change.setsMuted);
    }
    // Stands outside the change check, so the final call of a drag refreshes the tab even when its
    // value equals the last tracked one.
    if (!isTracking) window_.refreshTab(*target, false);
}

void TabMediaControls::toggleMute(const std::string& tabID) {
    auto* target = window_.tab(tabID);
    if (!target) return;
    // The toggle can yield a new volume as well as a new mute flag, so both are stored and both
    // are sent to the engine.
    const auto toggled = toggledMute(target->volume, target->mutesAudio);
    target->mutesAudio = toggled.mutesAudio;
    target->volume = toggled.volume;
    private_webkit::setMediaVolume(target->webView().view(), static_cast<float>(target->volume));
    private_webkit::setAudioMuted(target->webView().view(), toggled.mutesAudio);
    window_.refreshTab(*target, true);
}

void TabMediaControls::toggleCapture(bool microphone, const std::string& tabID) {
    auto* target = window_.tab(tabID);
    if (!target) return;
    auto* view = target->webView().view();
    const auto current = microphone ? webkit_web_view_get_microphone_capture_state(view) : webkit_web_view_get_camera_capture_state(view);
    // Nothing captures: there is nothing to pause, and resuming must not start a capture the page never asked for.
    if (current == WEBKIT_MEDIA_CAPTURE_STATE_NONE) return;
    const auto next = toggledCapture(current == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE ? CaptureState::active
                                     : current == WEBKIT_MEDIA_CAPTURE_STATE_MUTED ? CaptureState::muted
                                                                                   : CaptureState::none);
    // Everything except muted becomes active here, which is why a tab without capture has to
    // return earlier.
    const auto state = next == CaptureState::muted ? WEBKIT_MEDIA_CAPTURE_STATE_MUTED : WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE;
    // The engine reports the new state through its property, which refreshes the presentation.
    if (microphone) webkit_web_view_set_microphone_capture_state(view, state);
    else webkit_web_view_set_camera_capture_state(view, state);
    window_.refreshTab(*target, true);
}

}  // namespace quenmar
