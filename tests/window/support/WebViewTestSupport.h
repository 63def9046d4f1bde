#pragma once
// A real web view in a window of the test process.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace quenmar::test {

class WebViewWindow {
public:
    // The view uses the given network session, or the default one.
    explicit WebViewWindow(WebKitNetworkSession* session = nullptr);
    ~WebViewWindow();
    WebKitWebView* view() const { return view_; }
    Gtk::Window& window() { return window_; }
    // Loads and waits for the load to finish; false on time-out.
    bool loadAndWait(const std::string& url);
    // Runs a script in the page's own world and waits for it.
    void runScript(const std::string& script);

private:
    Gtk::Window window_;
    WebKitWebView* view_;
};

}  // namespace quenmar::test
