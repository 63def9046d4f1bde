#pragma once
// Picture in picture as far as WebKitGTK goes: a page script in a world of its own reports the pages'
// videos, and the toggle asks the page to change a video's presentation. Where the engine offers no
// picture in picture no video counts as usable, and toggling beeps.
#include <webkit/webkit.h>

#include <functional>
#include <memory>

#include "foundation/GObjectPtr.h"
#include "foundation/WeakReference.h"
#include "web/PictureInPictureState.h"

namespace quenmar {

inline constexpr const char* kPictureInPictureWorld = "QuenmarPictureInPicture";
inline constexpr const char* kPictureInPictureHandler = "quenmarPictureInPicture";

// Installs the page script and its message handler in a page's content manager.
void configurePictureInPicture(WebKitUserContentManager* manager);

class WebViewPictureInPictureObserver {
public:
    WebViewPictureInPictureObserver(WebKitWebView* webView, std::function<void()> onChange);
    ~WebViewPictureInPictureObserver();
    WebViewPictureInPictureObserver(const WebViewPictureInPictureObserver&) = delete;
    WebViewPictureInPictureObserver& operator=(const WebViewPictureInPictureObserver&) = delete;

    bool hasVideo() const { return state_.hasVideo(); }
    bool isActive() const { return state_.isActive(); }
    void toggle();

private:
    static void messageReceived(WebKitUserContentManager*, JSCValue* body, gpointer self);

    GObjectPtr<WebKitWebView> webView_;
    PictureInPictureState state_;
    SignalConnection messages_;
    WeakAnchor<WebViewPictureInPictureObserver> anchor_{this};
};

}  // namespace quenmar
