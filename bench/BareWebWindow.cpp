// The yardstick for the launch bench: a bare GTK 4 window holding one WebKitWebView that loads the address
// it is given, with the launch trace the browser writes (QUENMAR_LAUNCH_TRACE) for the same milestones. It
// takes the browser's renderer decision, window size and application flags, so that only the browser's
// own work differs.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

#include "app/GraphicsRenderer.h"

namespace {

const char* gAddress = nullptr;

void trace(const char* event) {
    const char* path = g_getenv("QUENMAR_LAUNCH_TRACE");
    if (!path || !*path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %.3f\n", event, g_get_monotonic_time() / 1e3);
        std::fclose(file);
    }
}

void afterPaint(GdkFrameClock* clock, gpointer window) {
    trace("first-frame");
    auto* widget = static_cast<GtkWidget*>(window);
    trace(("size-" + std::to_string(gtk_widget_get_width(widget)) + "x" + std::to_string(gtk_widget_get_height(widget))).c_str());
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(afterPaint), window);
}

void activate(GtkApplication* application, gpointer) {
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(window), 816, 616);
    GtkWidget* view = webkit_web_view_new();
    // The browser's page views: no GL in the page's process without a GPU.
    if (!quenmar::hasRenderNode())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), gAddress ? gAddress : "about:blank");
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer) { trace("window-mapped"); }), nullptr);
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer) {
        if (GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(realized))) trace((std::string("renderer-") + G_OBJECT_TYPE_NAME(renderer)).c_str());
        g_signal_connect(gtk_widget_get_frame_clock(realized), "after-paint", G_CALLBACK(afterPaint), realized);
    }), nullptr);
    trace("window-presented");
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    trace("launch-started");
    gAddress = argc > 1 ? argv[1] : nullptr;
    quenmar::chooseGraphicsRenderer();
    // Unique like the browser, so it too owns its name on the session bus before the window opens.
    GtkApplication* application = gtk_application_new("org.quenmar.BareWebWindow", G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
    // The address is this program's own argument, not a file to open.
    char* arguments[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(application), 1, arguments);
    g_object_unref(application);
    return status;
}
