#pragma once
// The page web view: a WebKitWebView built from a configuration, owned by its tab.
#include <webkit/webkit.h>

#include <functional>

#include "foundation/GObjectPtr.h"
#include "web/gtk/WebViewConfiguration.h"

namespace quenmar {

class QMWebView {
public:
    explicit QMWebView(const WebViewConfiguration& configuration);
    ~QMWebView();
    QMWebView(const QMWebView&) = delete;
    QMWebView& operator=(const QMWebView&) = delete;

    WebKitWebView* view() const { return view_.get(); }
    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
    WebKitNetworkSession* session() const { return webkit_web_view_get_network_session(view_.get()); }
    bool isPersistent() const { return quenmar::isPersistent(session()); }
    std::optional<std::string> uri() const;
    // The configuration for pages this one opens: they share its process and session.
    WebViewConfiguration siblingConfiguration() const;

    // Called with the page's context menu and its hit test just before it opens; may change the menu.
    std::function<void(WebKitContextMenu*, WebKitHitTestResult*)> onContextMenu;

private:
    GObjectPtr<WebKitWebView> view_;
    SignalConnection contextMenu_;
};

}  // namespace quenmar
