#pragma once
// The controller of a browser window: a window holding a page web view.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace quenmar {

class WorkspaceController {
public:
    explicit WorkspaceController(Gtk::Application& application);
    ~WorkspaceController();
    WorkspaceController(const WorkspaceController&) = delete;
    WorkspaceController& operator=(const WorkspaceController&) = delete;

    void showWindow();
    void open(const std::string& url);

    Gtk::ApplicationWindow& window() { return window_; }
    WebKitWebView* webView() const { return webView_; }
    // Called once the window has closed; the owner releases the controller.
    std::function<void(WorkspaceController&)> onClose;

private:
    static void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer self);
    void updateTitle();

    Gtk::ApplicationWindow window_;
    WebKitWebView* webView_ = nullptr;  // owned by the window
    gulong titleHandler_ = 0;
};

}  // namespace quenmar
