#include "window/support/GtkTestSupport.h"

#include <gtkmm/init.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace quenmar::test {

bool ensureGtk() {
    static const bool ready = [] {
        // Page scripts come from the source tree when the tests run outside a bundle.
        g_setenv("QUENMAR_RESOURCES_DIR", QUENMAR_SOURCE_DIR "/resources", FALSE);
        if (!gtk_init_check()) return false;
        // The C++ wrappers need their own set-up when no Gtk::Application does it.
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ready;
}

bool waitForPaint(Gtk::Widget& widget) {
    if (!waitUntil([&] { return widget.get_mapped() && gtk_widget_get_frame_clock(widget.gobj()); })) return false;
    GdkFrameClock* clock = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(widget.gobj())));
    int paints = 0;
    const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &paints);
    widget.queue_draw();
    // The first paint may still be of the old layout; the second is of what the test just did.
    const bool painted = waitUntil([&] { return paints >= 2 || (paints >= 1 && !g_main_context_pending(nullptr)); });
    g_signal_handler_disconnect(clock, handler);
    g_object_unref(clock);
    return painted;
}

std::string screenshotDisplay(const std::string& name) {
    const char* configured = std::getenv("QUENMAR_TEST_ARTIFACTS");
    const std::string folder = configured && *configured ? configured : "/tmp/quenmar-test-artifacts";
    ::mkdir(folder.c_str(), 0755);
    const auto path = folder + "/" + name + ".png";
    const auto command = "import -window root '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "";
    return path;
}

std::string pngOfColour(unsigned int rgba, int size) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
    std::string bytes(buffer, length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

std::string clipboardText(double seconds) {
    // Shared with the callback, which may come after the deadline.
    struct Read {
        bool done = false;
        std::string text;
    };
    auto read = std::make_shared<Read>();
    gdk_clipboard_read_text_async(
        gdk_display_get_clipboard(gdk_display_get_default()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Read>> state(static_cast<std::shared_ptr<Read>*>(data));
            if (char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
                (*state)->text = text;
                g_free(text);
            }
            (*state)->done = true;
        },
        new std::shared_ptr<Read>(read));
    waitUntil([&] { return read->done; }, seconds);
    return read->done ? read->text : std::string();
}

}  // namespace quenmar::test
