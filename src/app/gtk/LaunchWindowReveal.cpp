#include "app/gtk/LaunchWindowReveal.h"

namespace quenmar {
namespace {

class Reveal {
public:
    Reveal(std::function<Gtk::Window*()> window, std::function<void()> show) : window_(std::move(window)), show_(std::move(show)) {
        // Below WebKit's own dispatches: the load reaches the web process before the first frame holds the loop.
        g_idle_add_full(G_PRIORITY_LOW, +[](gpointer self) {
            static_cast<Reveal*>(self)->finish();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    }

private:
    // The surface is made and the window mapped in the same turn: nothing is left to wait for.
    void finish() {
        if (auto* window = window_()) gtk_widget_realize(GTK_WIDGET(window->gobj()));
        auto show = std::move(show_);
        delete this;
        if (show) show();
    }

    std::function<Gtk::Window*()> window_;
    std::function<void()> show_;
};

}  // namespace

void revealLaunchWindow(std::function<Gtk::Window*()> window, WebKitWebView* page, std::function<void()> show) {
    if (!page || !webkit_web_view_get_uri(page)) {
        show();
        return;
    }
    new Reveal(std::move(window), std::move(show));  // deletes itself once the window is shown
}

}  // namespace quenmar
