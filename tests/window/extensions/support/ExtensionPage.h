#pragma once
// One of an extension's own pages in a web view of the engine, outside any window, from which a test
// calls the extension's API as the extension itself would.
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "foundation/GObjectPtr.h"
#include "support/Wait.h"

namespace quenmar::test {

// Runs an async function body in the page's own world and gives its JSON result; a thrown error gives
// {"scriptError": message}.
inline nlohmann::json runInExtensionPage(WebKitWebView* view, const std::string& body) {
    std::optional<nlohmann::json> result;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* asyncResult, gpointer data) {
            auto* out = static_cast<std::optional<nlohmann::json>*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), asyncResult, &error);
            if (!value) {
                *out = nlohmann::json{{"scriptError", error ? error->message : "unknown"}};
                g_clear_error(&error);
                return;
            }
            char* text = jsc_value_to_json(value, 0);
            *out = nlohmann::json::parse(text ? text : "null", nullptr, false);
            g_free(text);
            g_object_unref(value);
        },
        &result);
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60));
    return result.value_or(nlohmann::json());
}

class ExtensionPage {
public:
    ExtensionPage(WebExtensionEngine& engine, const std::string& recordId, const std::string& url) : view_(engine.makePageView(recordId)) {
        if (!view_) {
            ADD_FAILURE() << "the extension is not running";
            return;
        }
        bool loaded = false;
        SignalConnection finished(view_.get(), g_signal_connect(view_.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                                                    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                                                                }),
                                                                &loaded));
        webkit_web_view_load_uri(view_.get(), url.c_str());
        EXPECT_TRUE(waitUntil([&] { return loaded; }, 60)) << url;
    }
    nlohmann::json run(const std::string& body) { return view_ ? runInExtensionPage(view_.get(), body) : nlohmann::json(); }

private:
    GObjectPtr<WebKitWebView> view_;
};

}  // namespace quenmar::test
