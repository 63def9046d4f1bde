/*
 * Shows a WebKit view in its own window and turns WebKit's asynchronous loads and script calls
 * into blocking ones. In both cases a callback sets a local flag while waitUntil waits for it or
 * for its deadline.
 */
#include "window/support/WebViewTestSupport.h"


#include "window/support/GtkTestSupport.h"

namespace quenmar::test {

WebViewWindow::WebViewWindow(WebKitNetworkSession* session) {
    view_ = session ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr)) : WEBKIT_WEB_VIEW(webkit_web_view_new());
    // A new view has a floating reference, which the window takes over in gtk_window_set_child.
    // This extra one is the wrapper's own, so view_ stays valid until the destructor releases it.
    g_object_ref(view_);
    window_.set_default_size(1000, 700);
    gtk_window_set_child(GTK_WINDOW(window_.gobj()), GTK_WIDGET(view_));
    window_.present();
}

WebViewWindow::~WebViewWindow() {
    window_.hide();
    g_object_unref(view_);
}

bool WebViewWindow::loadAndWait(const std::string& url) {
    bool finished = false;
    const gulong handler = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                                if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                                            }),
                                            &finished);
    webkit_web_view_load_uri(view_, url.c_str());
    // WebKit ends a failed load with WEBKIT_LOAD_FINISHED too, so true means that the load ended,
    // not that the page arrived.
    const bool done = waitUntil([&] { return finished; });
    g_signal_handler_disconnect(view_, handler);
    return done;
}

void WebViewWindow::runScript(const std::string& script) {
    bool done = false;
    // The null world name selects the page's own world, and -1 says the script is null-terminated.
    // A script that throws yields no value but still counts as run.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        +[](GObject* source, GAsyncResult* result, gpointer flag) {
                                            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                                                g_object_unref(value);
                                            }
                                            *static_cast<bool*>(flag) = true;
                                        },
                                        &done);
    waitUntil([&] { return done; });
}

}  // namespace quenmar::test
