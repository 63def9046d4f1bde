/*
 * Turns WebKit's asynchronous evaluation into a single callback that gets a string or nothing.
 */
#include "web/gtk/PageScript.h"

#include <memory>

namespace quenmar {

void evaluateForString(WebKitWebView* webView, const std::string& script,
                       std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    webkit_web_view_evaluate_javascript(
        webView, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* object, GAsyncResult* result, gpointer data) {
            // Takes back the heap copy made for the C callback, so it is freed on every path.
            std::unique_ptr<Done> callback(static_cast<Done*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
            std::optional<std::string> text;
            // Checked because the conversion would accept any value: a script answering 5 gives
            // nothing, not "5".
            if (value && !error && jsc_value_is_string(value)) {
                char* s = jsc_value_to_string(value);
                text = s ? s : "";
                g_free(s);
            }
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            (*callback)(std::move(text));
        },
        new Done(std::move(done)));
}

}  // namespace quenmar
