#include "window/support/GtkTestSupport.h"

#include <gtkmm/init.h>

#include <chrono>
#include <cstdlib>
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

void spinMainLoop(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(5000);
    }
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

}  // namespace quenmar::test
