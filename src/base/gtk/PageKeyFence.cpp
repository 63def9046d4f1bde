#include "base/gtk/PageKeyFence.h"

#include "base/gtk/PageReportScript.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <string>

namespace quenmar {
namespace {

constexpr const char* kPageKeysKey = "quenmar-page-keys";
// How long a page may go without reporting a key before waiting commands run anyway.
constexpr unsigned kQuietPageMs = 5000;

// Every frame reports the presses that reach its own document.
const char* kKeySeenScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quenmarKeySeen;
  if (!handler) return;
  addEventListener("keydown", () => { try { handler.postMessage(0); } catch (e) {} }, true);
})();)JS";

// A press told apart from every other by its time and key; the view hands a press the page did not use back
// to the window, and it passes through here again.
struct CountedPress {
    guint32 time;
    guint keycode;
    bool operator==(const CountedPress&) const = default;
};

struct PageKeys {
    // Presses given to the page and reported by it, counted from the view's start; a command waits for the
    // presses given before it only: those after it may need it done first.
    std::uint64_t given = 0;
    std::uint64_t seen = 0;
    std::deque<CountedPress> counted;  // the latest ones
    std::deque<std::pair<std::uint64_t, std::function<void()>>> waiting;
    guint quietTimer = 0;

    ~PageKeys() {
        if (quietTimer) g_source_remove(quietTimer);
    }

    void release() {
        while (!waiting.empty() && waiting.front().first <= seen) {
            auto work = std::move(waiting.front().second);
            waiting.pop_front();
            work();
        }
        if (waiting.empty() && quietTimer) {
            g_source_remove(quietTimer);
            quietTimer = 0;
        }
    }

    void catchUp() {
        seen = given;
        release();
    }

    void armQuietTimer() {
        if (quietTimer) g_source_remove(quietTimer);
        quietTimer = g_timeout_add(kQuietPageMs, [](gpointer data) -> gboolean {
            auto* keys = static_cast<PageKeys*>(data);
            keys->quietTimer = 0;
            keys->catchUp();
            return G_SOURCE_REMOVE;
        }, this);
    }
};

PageKeys* pageKeysOf(WebKitWebView* view) { return static_cast<PageKeys*>(g_object_get_data(G_OBJECT(view), kPageKeysKey)); }

gboolean keyGivenToPage(GtkEventControllerKey* controller, guint, guint, GdkModifierType, gpointer data) {
    auto* keys = static_cast<PageKeys*>(data);
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    if (!event) return GDK_EVENT_PROPAGATE;
    const CountedPress press{gdk_event_get_time(event), gdk_key_event_get_keycode(event)};
    for (const auto& counted : keys->counted)
        if (counted == press) return GDK_EVENT_PROPAGATE;
    keys->counted.push_back(press);
    if (keys->counted.size() > 16) keys->counted.pop_front();
    ++keys->given;
    return GDK_EVENT_PROPAGATE;
}

void keySeenByPage(WebKitUserContentManager*, JSCValue*, gpointer view) {
    auto* keys = pageKeysOf(WEBKIT_WEB_VIEW(view));
    if (!keys) return;
    if (keys->seen < keys->given) ++keys->seen;
    keys->release();
    if (!keys->waiting.empty()) keys->armQuietTimer();
}

// A new document or a new page process has none of the earlier keys to report.
void pageStartedAfresh(WebKitWebView* view) {
    if (auto* keys = pageKeysOf(view)) keys->catchUp();
}

}  // namespace

void configurePageKeyReports(WebKitUserContentManager* manager) {
    addPageReportScript(manager, kKeySeenHandler, kKeySeenWorld, kKeySeenScript);
}

void watchPageKeys(WebKitWebView* view) {
    auto* keys = new PageKeys;
    g_object_set_data_full(G_OBJECT(view), kPageKeysKey, keys, [](gpointer data) { delete static_cast<PageKeys*>(data); });
    // Ahead of the view's own handling, which takes every key.
    GtkEventController* controller = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    g_signal_connect(controller, "key-pressed", G_CALLBACK(keyGivenToPage), keys);
    gtk_widget_add_controller(GTK_WIDGET(view), controller);

    connectPageReports(view, kKeySeenHandler, keySeenByPage);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* changed, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_COMMITTED) pageStartedAfresh(changed);
    }), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* ended, WebKitWebProcessTerminationReason, gpointer) {
        pageStartedAfresh(ended);
    }), nullptr);
}

void afterPageKeys(WebKitWebView* view, std::function<void()> work) {
    auto* keys = pageKeysOf(view);
    if (!keys || keys->seen >= keys->given) {
        work();
        return;
    }
    keys->waiting.emplace_back(keys->given, std::move(work));
    keys->armQuietTimer();
}

}  // namespace quenmar
