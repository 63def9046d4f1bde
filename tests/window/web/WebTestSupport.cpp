#include "window/web/WebTestSupport.h"

#include <gdk/x11/gdkx.h>
#include <glib/gstdio.h>

#include <filesystem>

#include "support/HeldClicks.h"
#include "web/gtk/DownloadsBridge.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar::test {
namespace {

// The process's home folder, removed when the process ends.
struct TemporaryHome {
    std::string path;
    ~TemporaryHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string makeHome() {
    gchar* folder = g_dir_make_tmp("quenmar-web-XXXXXX", nullptr);
    std::string home = folder;
    g_free(folder);
    g_setenv("HOME", home.c_str(), TRUE);
    for (auto [variable, sub] : {std::pair{"XDG_DATA_HOME", "/.local/share"}, std::pair{"XDG_CONFIG_HOME", "/.config"},
                                 std::pair{"XDG_CACHE_HOME", "/.cache"}}) {
        std::string path = home + sub;
        g_mkdir_with_parents(path.c_str(), 0700);
        g_setenv(variable, path.c_str(), TRUE);
    }
    return home;
}

}  // namespace

// Set up on first use only, so that the other window tests of this program keep their own set-up.
void ensureWebEnvironment() {
    static bool ready = [] {
        testHome();
        gtk_init();
        Dialogs::setShared(&scriptedDialogs());
        testApplication();
        startFollowingDownloads();
        return true;
    }();
    (void)ready;
}

const std::string& testHome() {
    static const TemporaryHome home{makeHome()};
    return home.path;
}

ScriptedDialogs& scriptedDialogs() {
    static ScriptedDialogs dialogs;
    return dialogs;
}

Gtk::Application& testApplication() {
    static Glib::RefPtr<Gtk::Application> application = [] {
        auto app = Gtk::Application::create("org.quenmar.WebTests", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        return app;
    }();
    return *application;
}

std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
    struct State {
        bool done = false;
        std::optional<std::string> result;
    } state;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
            if (value) {
                gchar* text = jsc_value_to_string(value);
                state->result = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                g_error_free(error);
            }
            state->done = true;
        },
        &state);
    waitUntil([&] { return state.done; });
    return state.result;
}

bool isIdle(WebKitWebView* view) { return !webkit_web_view_is_loading(view); }

bool clickElement(WebKitWebView* view, const std::string& selector, int button, bool withControl) {
    auto rect = evaluate(view, "(() => { const r = document.querySelector('" + selector +
                                   "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + "
                                   "Math.round(r.top + r.height / 2); })()");
    if (!rect) return false;
    int x = 0, y = 0;
    if (std::sscanf(rect->c_str(), "%d %d", &x, &y) != 2) return false;
    auto* root = gtk_widget_get_root(GTK_WIDGET(view));
    if (!root) return false;
    graphene_point_t inView = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), inWindow;
    if (!gtk_widget_compute_point(GTK_WIDGET(view), GTK_WIDGET(root), &inView, &inWindow)) return false;
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(root), &offsetX, &offsetY);
    auto* surface = gtk_native_get_surface(GTK_NATIVE(root));
    if (!GDK_IS_X11_SURFACE(surface)) return false;
    auto xid = gdk_x11_surface_get_xid(surface);
    std::string command = "xdotool mousemove --window " + std::to_string(xid) + " " +
                          std::to_string(static_cast<int>(inWindow.x + offsetX)) + " " +
                          std::to_string(static_cast<int>(inWindow.y + offsetY)) + " sleep 0.2 " +
                          (withControl ? "keydown ctrl " : "") + "click " + std::to_string(button) +
                          (withControl ? " keyup ctrl" : "");
    // Let the window map and paint, then click while the main loop keeps running.
    if (!waitForPaint(*Glib::wrap(GTK_WIDGET(root)))) return false;
    GPid pid = 0;
    gchar** argv = nullptr;
    g_shell_parse_argv(withHeldClicks(command).c_str(), nullptr, &argv, nullptr);
    bool spawned = g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                 nullptr, nullptr, &pid, nullptr);
    g_strfreev(argv);
    if (!spawned) return false;
    bool finished = false;
    g_child_watch_add(pid, [](GPid pid, gint, gpointer done) {
        *static_cast<bool*>(done) = true;
        g_spawn_close_pid(pid);
    }, &finished);
    return waitUntil([&] { return finished; });
}

bool waitForLoad(WorkspaceTab& tab, const std::string& url) {
    return waitUntil([&] {
        auto* view = tab.webView().view();
        if (!isIdle(view)) return false;
        if (tab.loadError) return true;
        // The view shows a new address as soon as its load is asked for, before the load has started (and
        // so while the view still reads as idle); the page's history entry comes only once it has loaded.
        const char* uri = webkit_web_view_get_uri(view);
        auto* item = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
        return uri && url == uri && item && url == webkit_back_forward_list_item_get_uri(item);
    });
}

TestWindows::TestWindows() {
    ensureWebEnvironment();
    // A new display puts the pointer in its middle, where windows and popovers appear under it unasked.
    movePointerOffTheWindows();
}

TestWindows::~TestWindows() {
    if (!windows_.empty()) movePointerOffTheWindows();
    // A window its page or the user closed is destroyed already.
    for (auto& window : windows_)
        if (window->window().gobj()) window->window().destroy();
    windows_.clear();
    // Let the destroyed windows' last events run before the next test.
    settleMainLoop();
}

WorkspaceTab* TestWindows::tabShowing(const std::string& uri) {
    for (auto& window : windows_)
        for (auto& tab : window->tabs())
            if (tab->webView().uri() == uri) return tab.get();
    return nullptr;
}

WorkspaceController& TestWindows::make(bool popup, std::optional<WebViewConfiguration> initial) {
    (void)testApplication();
    windows_.push_back(WorkspaceController::create(popup, std::move(initial)));
    auto& window = *windows_.back();
    window.makeNewWindow = [this](bool isPopup, std::optional<WebViewConfiguration> configuration) {
        make(isPopup, std::move(configuration));
        return windows_.back();
    };
    window.showWindow();
    return window;
}

}  // namespace quenmar::test
