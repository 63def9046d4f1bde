/*
 * Follows whether a page has videos fit for picture in picture or already floating, and switches
 * one in or out on request. The script set up by configurePictureInPicture() runs in every frame
 * and posts changes; messageReceived() turns them into messages for state_, which toggle() asks
 * for the direction to go. toggle() then runs a second script in the same script world and treats
 * anything but an object as failure. The content manager has to be configured for an observer to
 * receive reports.
 */
#include "web/gtk/PictureInPicture.h"

#include <gdk/gdk.h>

namespace quenmar {
namespace {

// Each frame compares its videos with what it last posted and reports only differences, under a
// random token that tells frames apart. Media events do not bubble, so the document listens in the
// capture phase. Removing a video from the document is caught by the mutation observer instead,
// with removals within 100 ms sharing one check. On pagehide the frame takes back whatever it had
// reported as true, since its document will not report again while it is away.
const char* kPictureInPictureScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quenmarPictureInPicture;
  if (!handler) return;
  const top = window === window.top;
  const token = Math.random().toString(36).slice(2);
  const post = (body) => { body.frame = token; body.top = top; try { handler.postMessage(body); } catch (e) {} };
  if (top) post({event: "document"});
  let floating = false, available = false;
  const supports = (v) => typeof v.webkitSupportsPresentationMode === "function" && v.webkitSupportsPresentationMode("picture-in-picture");
  const usable = (v) => v.readyState >= 1 && !v.disablePictureInPicture && supports(v);
  const inPictureInPicture = (v) => v.webkitPresentationMode === "picture-in-picture" || document.pictureInPictureElement === v;
  const check = () => {
    const videos = Array.from(document.querySelectorAll("video"));
    const nowFloating = videos.some(inPictureInPicture), nowAvailable = videos.some(usable);
    if (nowFloating !== floating) { floating = nowFloating; post({event: "floating", active: floating}); }
    if (nowAvailable !== available) { available = nowAvailable; post({event: "videos", present: available}); }
  };
  const watched = new WeakSet();
  const onEvent = (event) => {
    const target = event.target;
    if (target instanceof HTMLVideoElement && !watched.has(target)) {
      watched.add(target);
      target.addEventListener("webkitpresentationmodechanged", check);
    }
    check();
  };
  for (const name of ["webkitpresentationmodechanged", "enterpictureinpicture", "leavepictureinpicture", "loadedmetadata",
                      "loadeddata", "canplay", "canplaythrough", "emptied"])
    document.addEventListener(name, onEvent, true);
  document.addEventListener("playing", (event) => {
    if (event.target instanceof HTMLVideoElement) { post({event: "playing"}); check(); }
  }, true);
  let pending = null;
  new MutationObserver((records) => {
    const removedVideo = records.some((r) => Array.from(r.removedNodes).some((n) =>
      n instanceof HTMLVideoElement || (n.querySelector && n.querySelector("video"))));
    if (removedVideo && !pending) pending = setTimeout(() => { pending = null; check(); }, 100);
  }).observe(document, {childList: true, subtree: true});
  window.addEventListener("pagehide", () => {
    if (floating) post({event: "floating", active: false});
    if (available) post({event: "videos", present: false});
    floating = available = false;
  });
})();)JS";

// Builds the script that moves one video to the given mode. "inline" takes the first floating
// video. Otherwise the loaded, supported, not yet floating ones are sorted: playing before paused,
// then larger visible area, then larger full area. Of two playing videos, a 400x300 one fully in
// view (120000) beats an 800x600 one showing a strip of 100 pixels (80000). The script answers
// null when no video qualifies. The mode is pasted in unescaped, so it must stay a fixed word.
std::string presentationScript(const char* mode) {
    return std::string(R"JS((() => {
  const mode = ")JS") + mode + R"JS(";
  const videos = Array.from(document.querySelectorAll("video"));
  const floating = (v) => v.webkitPresentationMode === "picture-in-picture";
  let video = null;
  if (mode === "inline") {
    video = videos.find(floating) || null;
  } else {
    const supports = (v) => typeof v.webkitSupportsPresentationMode === "function" && v.webkitSupportsPresentationMode("picture-in-picture");
    const area = (r) => Math.max(0, r.width) * Math.max(0, r.height);
    const visible = (r) => Math.max(0, Math.min(r.right, innerWidth) - Math.max(r.left, 0)) *
                           Math.max(0, Math.min(r.bottom, innerHeight) - Math.max(r.top, 0));
    const candidates = videos.filter((v) => v.readyState >= 1 && !v.disablePictureInPicture && supports(v) && !floating(v));
    const playing = (v) => !v.paused && !v.ended;
    candidates.sort((a, b) => {
      if (playing(a) !== playing(b)) return playing(a) ? -1 : 1;
      const ra = a.getBoundingClientRect(), rb = b.getBoundingClientRect();
      if (visible(ra) !== visible(rb)) return visible(rb) - visible(ra);
      return area(rb) - area(ra);
    });
    video = candidates[0] || null;
  }
  if (!video) return null;
  video.webkitSetPresentationMode(mode);
  const r = video.getBoundingClientRect();
  return {mode: video.webkitPresentationMode, playing: !video.paused && !video.ended,
          width: Math.round(r.width), height: Math.round(r.height)};
})())JS";
}

// Nothing means missing or not a boolean, which differs from false: a "videos" message carries
// present but no active, so active stays empty.
std::optional<bool> booleanProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<bool> result;
    if (value && jsc_value_is_boolean(value)) result = jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    return result;
}

// The property and its text are both owned here and released; a value of another type is not
// converted.
std::optional<std::string> stringProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> result;
    if (value && jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        result = text;
        g_free(text);
    }
    if (value) g_object_unref(value);
    return result;
}

void beep() {
    if (auto* display = gdk_display_get_default()) gdk_display_beep(display);
}

}  // namespace

void configurePictureInPicture(WebKitUserContentManager* manager) {
    // The handler is registered in the same world as the script, as it is visible only there; with
    // different worlds the script would find no handler and stop.
    webkit_user_content_manager_register_script_message_handler(manager, kPictureInPictureHandler, kPictureInPictureWorld);
    auto* script = webkit_user_script_new_for_world(kPictureInPictureScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPictureInPictureWorld,
                                                    nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager holds its own reference to the script, so this one can go.
    webkit_user_script_unref(script);
}

WebViewPictureInPictureObserver::WebViewPictureInPictureObserver(WebKitWebView* webView, std::function<void()> onChange)
    : webView_(GObjectPtr<WebKitWebView>::retain(webView)) {
    state_.onChange = std::move(onChange);
    auto* manager = webkit_web_view_get_user_content_manager(webView);
    // The signal detail limits the connection to this handler's messages; other handlers on the
    // same manager do not reach messageReceived().
    std::string signal = std::string("script-message-received::") + kPictureInPictureHandler;
    messages_ = SignalConnection(manager, g_signal_connect(manager, signal.c_str(), G_CALLBACK(messageReceived), this));
}

// Runs before the members are destroyed, so a toggle still waiting for its script finds no
// observer.
WebViewPictureInPictureObserver::~WebViewPictureInPictureObserver() { anchor_.cut(); }

void WebViewPictureInPictureObserver::messageReceived(WebKitUserContentManager*, JSCValue* body, gpointer self) {
    auto* observer = static_cast<WebViewPictureInPictureObserver*>(self);
    // A message that is not an object or has no string event is dropped. Other missing fields get
    // a neutral value instead: an empty frame, and not the main frame.
    if (!body || !jsc_value_is_object(body)) return;
    auto event = stringProperty(body, "event");
    if (!event) return;
    PictureInPictureMessage message;
    message.event = *event;
    message.frame = stringProperty(body, "frame").value_or("");
    message.fromMainFrame = booleanProperty(body, "top").value_or(false);
    message.present = booleanProperty(body, "present");
    message.active = booleanProperty(body, "active");
    observer->state_.handle(message);
}

// Scripts reach only the main frame here, so a video in a subframe cannot be sent into picture in picture.
void WebViewPictureInPictureObserver::toggle() {
    const char* mode = state_.isActive() ? "inline" : "picture-in-picture";
    auto script = presentationScript(mode);
    // The script answers later, and the observer may be gone by then. The weak reference is held
    // on the heap for the C callback, which takes ownership of it and frees it.
    auto* weak = new WeakRef<WebViewPictureInPictureObserver>(anchor_.ref());
    webkit_web_view_evaluate_javascript(
        webView_.get(), script.c_str(), -1, kPictureInPictureWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WeakRef<WebViewPictureInPictureObserver>> weak(static_cast<WeakRef<WebViewPictureInPictureObserver>*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            // A script error gives no value and a page without a fitting video gives null; both
            // count as failure. An object means a video was asked to change, and the new state
            // then arrives through the page's reports.
            bool changed = value && jsc_value_is_object(value);
            if (value) g_object_unref(value);
            if (changed) return;
            if (auto* observer = weak->get()) observer->state_.toggleFailed();
            beep();
        },
        weak);
}

}  // namespace quenmar
