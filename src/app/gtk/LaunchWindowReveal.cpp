#include "app/gtk/LaunchWindowReveal.h"

#include "foundation/GObjectPtr.h"

namespace quenmar {
namespace {

// The longest the ready surface waits for the page: a slow site must not keep the window away.
constexpr unsigned kLongestWaitMilliseconds = 500;

class Reveal {
public:
    Reveal(std::function<Gtk::Window*()> window, WebKitWebView* page, std::function<void()> show, bool waitForPage)
        : window_(std::move(window)), show_(std::move(show)), longestWait_(waitForPage ? kLongestWaitMilliseconds : 0) {
        loadChanged_ = SignalConnection(page, g_signal_connect(page, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) static_cast<Reveal*>(self)->pageCommitted();
        }), this));
        loadFailed_ = SignalConnection(page, g_signal_connect(page, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self) {
            static_cast<Reveal*>(self)->pageCommitted();
            return FALSE;
        }), this));
        // Below WebKit's own dispatches: the load reaches the web process before the surface holds the loop.
        source_ = g_idle_add_full(G_PRIORITY_LOW, +[](gpointer self) {
            static_cast<Reveal*>(self)->source_ = 0;
            static_cast<Reveal*>(self)->makeSurface();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    }

private:
    void makeSurface() {
        if (auto* window = window_()) gtk_widget_realize(GTK_WIDGET(window->gobj()));
        surfaceReady_ = true;
        if (committed_) {
            finish();
            return;
        }
        source_ = g_timeout_add(longestWait_, +[](gpointer self) {
            static_cast<Reveal*>(self)->source_ = 0;
            static_cast<Reveal*>(self)->finish();
            return G_SOURCE_REMOVE;
        }, this);
    }

    void pageCommitted() {
        committed_ = true;
        if (surfaceReady_) finish();
    }

    // Ends the reveal: the window is shown and this object goes.
    void finish() {
        if (source_) g_source_remove(source_);
        source_ = 0;
        loadChanged_.disconnect();
        loadFailed_.disconnect();
        auto show = std::move(show_);
        delete this;
        if (show) show();
    }

    std::function<Gtk::Window*()> window_;
    std::function<void()> show_;
    unsigned longestWait_;
    SignalConnection loadChanged_, loadFailed_;
    guint source_ = 0;
    bool committed_ = false;
    bool surfaceReady_ = false;
};

}  // namespace

void revealLaunchWindow(std::function<Gtk::Window*()> window, WebKitWebView* page, std::function<void()> show, bool waitForPage) {
    if (!page || !webkit_web_view_get_uri(page)) {
        show();
        return;
    }
    new Reveal(std::move(window), page, std::move(show), waitForPage);  // deletes itself once the window is shown
}

}  // namespace quenmar
