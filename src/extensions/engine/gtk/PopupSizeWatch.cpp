/*
 * Injects a script into the view's top frame that measures the document and posts its width and
 * height, then hands those numbers to a callback. The constructor does the whole setup: it
 * registers the message handler, connects its signal and only then adds the script. Handler and
 * script must share one script world, or the script finds nothing to post to.
 */
#include "extensions/engine/gtk/PopupSizeWatch.h"

#include <jsc/jsc.h>

#include <string>

#include <nlohmann/json.hpp>

namespace quenmar {
namespace {

constexpr const char* kSizeWorld = "quenmar-popup-size";
// The script below spells this name out itself, so a change here needs the same change there.
constexpr const char* kSizeHandler = "quenmarPopupSize";

// The view starts at its smallest size, so a page narrower or shorter than that reports the view.
constexpr const char* kSizeScript = R"JS((() => {
  if (window.top !== window) return;
  let last = "";
  const report = () => {
    const root = document.documentElement;
    if (!root) return;
    const size = JSON.stringify([Math.ceil(root.scrollWidth), Math.ceil(root.scrollHeight)]);
    if (size === last) return;
    last = size;
    window.webkit.messageHandlers.quenmarPopupSize.postMessage(size);
  };
  const observer = new ResizeObserver(report);
  observer.observe(document.documentElement);
  if (document.body) observer.observe(document.body);
  addEventListener("load", report);
  report();
})();)JS";

}  // namespace

PopupSizeWatch::PopupSizeWatch(WebKitWebView* view, std::function<void(int, int)> sized) : sized_(std::move(sized)) {
    auto* manager = webkit_web_view_get_user_content_manager(view);
    // Registration fails when the name is already taken in this world; the watch then stays idle
    // and sized_ is never called.
    if (!webkit_user_content_manager_register_script_message_handler(manager, kSizeHandler, kSizeWorld)) return;
    const auto signal = std::string("script-message-received::") + kSizeHandler;
    signal_ = SignalConnection(manager, g_signal_connect(manager, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                                                            if (!jsc_value_is_string(value)) return;
                                                            char* text = jsc_value_to_string(value);
                                                            // With exceptions off, bad text gives a discarded
                                                            // value, which is no array and is dropped below. The
                                                            // text "[320,480]" ends in sized_(320, 480).
                                                            const auto size = nlohmann::json::parse(text, nullptr, false);
                                                            g_free(text);
                                                            if (!size.is_array() || size.size() != 2 || !size[0].is_number() || !size[1].is_number()) return;
                                                            static_cast<PopupSizeWatch*>(data)->sized_(size[0].get<int>(), size[1].get<int>());
                                                        }),
                                                        this));
    // At document end the root element exists, which the script observes without a check.
    auto* script = webkit_user_script_new_for_world(kSizeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                    kSizeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace quenmar
