/*
 * Turns the window's tabs into the inputs for presenting them. Each tab yields a summary of copied
 * values and a page object that reads the tab live whenever it is asked. The summary points to its
 * page object, which the same result owns, so the two have to be kept together and the tabs must
 * outlive them. Gathering all this makes no web view.
 */
#include "workspace/gtk/WorkspaceTabPresentation.h"

#include "open/SavedLinkLibrary.h"

namespace quenmar {
namespace {

// The web view as the presentation reads it.
class TabPageView final : public PageView {
public:
    explicit TabPageView(WorkspaceTab& tab) : tab_(tab) {}
    // A tab without its view yet has no page: nothing loads, nothing to go back to, no capture.
    std::optional<std::string> url() const override { return tab_.hasWebView() ? tab_.webView().uri() : std::nullopt; }
    bool isLoading() const override { return view() && webkit_web_view_is_loading(view()); }
    bool canGoBack() const override { return view() && webkit_web_view_can_go_back(view()); }
    bool canGoForward() const override { return view() && webkit_web_view_can_go_forward(view()); }
    bool isPersistent() const override { return !tab_.isPrivate(); }
    const void* dataStore() const override { return tab_.session(); }
    WorkspaceCaptureState cameraCapture() const override {
        return view() ? state(webkit_web_view_get_camera_capture_state(view())) : WorkspaceCaptureState::off;
    }
    WorkspaceCaptureState microphoneCapture() const override {
        return view() ? state(webkit_web_view_get_microphone_capture_state(view())) : WorkspaceCaptureState::off;
    }

private:
    // The other readers go through this check, because tab_.webView() would make a missing view.
    WebKitWebView* view() const { return tab_.hasWebView() ? tab_.webView().view() : nullptr; }
    // A muted capture counts as paused; any state other than active or muted counts as off.
    static WorkspaceCaptureState state(WebKitMediaCaptureState s) {
        if (s == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE) return WorkspaceCaptureState::on;
        if (s == WEBKIT_MEDIA_CAPTURE_STATE_MUTED) return WorkspaceCaptureState::paused;
        return WorkspaceCaptureState::off;
    }
    WorkspaceTab& tab_;
};

}  // namespace

TabPresentationInputs tabPresentationInputs(const std::vector<std::unique_ptr<WorkspaceTab>>& tabs) {
    TabPresentationInputs inputs;
    for (const auto& tab : tabs) {
        // Each page object has its own allocation, so the pointer stored in summary.page stays
        // valid while the vector grows.
        inputs.pages.push_back(std::make_unique<TabPageView>(*tab));
        TabPresentationInput summary;
        summary.id = tab->id;
        summary.title = tab->title();
        summary.url = tab->url();
        // A tab whose URL is missing or does not parse is not looked up, and isSaved keeps its
        // default.
        if (auto url = summary.url ? Url::parse(*summary.url) : std::nullopt) summary.isSaved = SavedLinkLibrary::shared().contains(*url);
        summary.address = tab->address;
        summary.page = inputs.pages.back().get();
        summary.favicon = tab->favicon;
        summary.pinnedSiteID = tab->pinnedSiteID;
        summary.isPlayingAudio = tab->isPlayingAudio;
        summary.mutesAudio = tab->mutesAudio;
        summary.volume = tab->volume;
        // The observer is made together with the view; before that both fields keep their
        // defaults.
        if (tab->pictureInPictureObserver) {
            summary.isInPictureInPicture = tab->pictureInPictureObserver->isActive();
            summary.canEnterPictureInPicture = tab->pictureInPictureObserver->hasVideo();
        }
        summary.isUnloaded = tab->isUnloaded;
        summary.schedule = {tab->unloadSchedule, tab->unloadsWhenSoundEnds, tab->mediaProgress};
        inputs.tabs.push_back(std::move(summary));
    }
    return inputs;
}

}  // namespace quenmar
