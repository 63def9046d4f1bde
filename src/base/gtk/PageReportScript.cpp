/*
 * Registers a message handler and injects a script for it into the same script world, then
 * connects a native callback to what the script posts. The handler's name joins the two halves, so
 * both calls need the same one.
 */
#include "base/gtk/PageReportScript.h"

#include <string>

namespace quenmar {

void addPageReportScript(WebKitUserContentManager* manager, const char* handler, const char* world, const char* script) {
    webkit_user_content_manager_register_script_message_handler(manager, handler, world);
    auto* userScript = webkit_user_script_new_for_world(script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, userScript);
    webkit_user_script_unref(userScript);
}

void connectPageReports(WebKitWebView* view, const char* handler,
                        void (*received)(WebKitUserContentManager*, JSCValue*, gpointer view)) {
    auto* manager = webkit_web_view_get_user_content_manager(view);
    // The name is the signal's detail: a callback hears its own handler, not others on the same
    // manager.
    const auto signal = std::string("script-message-received::") + handler;
    // Ends with the view.
    g_signal_connect_object(manager, signal.c_str(), G_CALLBACK(received), view, GConnectFlags(0));
}

}  // namespace quenmar
