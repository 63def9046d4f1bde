/*
 * Keeps one flag per web view that says whether its focused element takes text. The injected
 * script posts a boolean on focus changes, received() stores it on the view, and
 * pageFocusIsEditable() reads it without asking the page. A top document posts false as it starts,
 * which clears what the previous page left. The manager must be configured and the view watched,
 * or the flag stays false.
 */
#include "web/gtk/PageEditableFocus.h"

#include "base/gtk/PageReportScript.h"

namespace quenmar {
namespace {

constexpr const char* kEditableKey = "quenmar-page-focus-editable";

// Every frame reports its own elements; a frame element taking the focus in its parent says nothing, as
// the frame's own document reports what inside it has the focus.
const char* kEditableFocusScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quenmarEditableFocus;
  if (!handler) return;
  const post = (editable) => { try { handler.postMessage(editable); } catch (e) {} };
  const notText = new Set(["button", "checkbox", "radio", "submit", "reset", "image", "file", "color", "range", "hidden"]);
  const editable = (element) => {
    if (!element || element.nodeType !== 1) return false;
    if (element.isContentEditable || document.designMode === "on") return true;
    const tag = element.tagName;
    return tag === "TEXTAREA" || (tag === "INPUT" && !notText.has((element.type || "").toLowerCase()));
  };
  const isFrame = (element) => element && (element.tagName === "IFRAME" || element.tagName === "FRAME");
  if (window === window.top) post(false);
  document.addEventListener("focusin", (event) => { if (!isFrame(event.target)) post(editable(event.target)); }, true);
  document.addEventListener("focusout", (event) => { if (!isFrame(event.target)) post(false); }, true);
})();)JS";

// Anything but a boolean is ignored and leaves the last value standing. The number is packed into
// the pointer itself, so there is no memory to free.
void received(WebKitUserContentManager*, JSCValue* body, gpointer view) {
    if (!body || !jsc_value_is_boolean(body)) return;
    g_object_set_data(G_OBJECT(view), kEditableKey, GINT_TO_POINTER(jsc_value_to_boolean(body) ? 1 : 0));
}

}  // namespace

void configureEditableFocusReports(WebKitUserContentManager* manager) {
    addPageReportScript(manager, kEditableFocusHandler, kEditableFocusWorld, kEditableFocusScript);
}

void watchEditableFocus(WebKitWebView* view) { connectPageReports(view, kEditableFocusHandler, received); }

// A view without a report has no data under the key; the null pointer reads as 0 and gives false.
bool pageFocusIsEditable(WebKitWebView* view) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kEditableKey)) != 0; }

}  // namespace quenmar
