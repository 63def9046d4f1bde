#include "workspace/gtk/WorkspaceController.h"

#include "foundation/Localization.h"

namespace quenmar {

WorkspaceController::WorkspaceController(Gtk::Application& application) {
    window_.set_default_size(1200, 800);
    window_.set_show_menubar(true);
    window_.set_title("Quenmar");
    webView_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(GTK_WINDOW(window_.gobj()), GTK_WIDGET(webView_));
    titleHandler_ = g_signal_connect(webView_, "notify::title", G_CALLBACK(onTitleChanged), this);
    application.add_window(window_);
    window_.signal_close_request().connect(
        [this] {
            if (onClose) onClose(*this);
            return false;
        },
        false);
}

WorkspaceController::~WorkspaceController() {
    if (titleHandler_ != 0 && webView_) g_signal_handler_disconnect(webView_, titleHandler_);
}

void WorkspaceController::showWindow() { window_.present(); }

void WorkspaceController::open(const std::string& url) { webkit_web_view_load_uri(webView_, url.c_str()); }

void WorkspaceController::onTitleChanged(WebKitWebView*, GParamSpec*, gpointer self) { static_cast<WorkspaceController*>(self)->updateTitle(); }

void WorkspaceController::updateTitle() {
    const char* title = webkit_web_view_get_title(webView_);
    window_.set_title(title && *title ? title : "Quenmar");
}

}  // namespace quenmar
