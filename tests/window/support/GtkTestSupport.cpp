#include "window/support/GtkTestSupport.h"

#include "support/HeldClicks.h"

#include <gdk/x11/gdkx.h>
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

bool runXdotool(const std::string& command) {
    GPid pid = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(withHeldClicks(command).c_str(), nullptr, &argv, nullptr)) return false;
    const bool spawned = g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, nullptr);
    g_strfreev(argv);
    if (!spawned) return false;
    // Shared with the watch, which may fire after a deadline.
    auto finished = std::make_shared<bool>(false);
    g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, [](GPid child, gint, gpointer done) {
        **static_cast<std::shared_ptr<bool>*>(done) = true;
        g_spawn_close_pid(child);
    }, new std::shared_ptr<bool>(finished), [](gpointer done) { delete static_cast<std::shared_ptr<bool>*>(done); });
    return waitUntil([&] { return *finished; });
}

namespace {

// Whether the X server has the pointer at the point (root coordinates).
bool pointerIsAt(GdkDisplay* display, int x, int y) {
    ::Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return false;
    return rootX == x && rootY == y;
}

}  // namespace

bool movePointerOffTheWindows() {
    auto* display = gdk_display_get_default();
    if (!display) return false;
    auto* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return false;
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    GdkRectangle screen{};
    gdk_monitor_get_geometry(monitor, &screen);
    g_object_unref(monitor);
    const int x = screen.x + screen.width - 1;
    const int y = screen.y + screen.height - 1;
    if (GDK_IS_X11_DISPLAY(display)) {
        // xdotool's --sync waits for the pointer to leave where it was, and with the pointer already in the
        // corner it waits out the whole deadline: ask the server where the pointer is instead.
        if (!pointerIsAt(display, x, y)) {
            if (!runXdotool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y))) return false;
            if (!waitUntil([&] { return pointerIsAt(display, x, y); })) return false;
        }
    } else if (!runXdotool("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y))) {
        return false;
    }
    // The leave is queued before the reply to the round trip; settling handles it.
    gdk_display_sync(display);
    settleMainLoop();
    return true;
}

bool pressKeys(Gtk::Window& window, const std::string& keys) {
    if (!waitForPaint(window)) return false;
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    return runXdotool("xdotool windowfocus --sync " + std::to_string(gdk_x11_surface_get_xid(surface)) + " key --clearmodifiers " + keys);
}

GtkWidget* findFileChooser(const std::string& title) {
    GtkWidget* found = nullptr;
    waitUntil([&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
            auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
            g_object_unref(window);
            const char* windowTitle = gtk_window_get_title(window);
            if (GTK_IS_FILE_CHOOSER(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && windowTitle && title == windowTitle) found = GTK_WIDGET(window);
        }
        return found != nullptr;
    });
    return found;
}

bool answerFileChooser(const std::string& title, const std::optional<std::string>& path) {
    GtkWidget* chooser = findFileChooser(title);
    if (!chooser) return false;
    if (path) {
        // The chooser loads its first folder asynchronously and may reset the selection when that load ends:
        // the file is chosen again until the selection holds it.
        GFile* file = g_file_new_for_path(path->c_str());
        gint64 lastChoice = 0;
        const bool selected = waitUntil([&] {
            GFile* current = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser));
            bool same = false;
            if (current) {
                char* chosen = g_file_get_path(current);
                same = chosen && *path == chosen;
                g_free(chosen);
                g_object_unref(current);
            }
            if (!same && g_get_monotonic_time() - lastChoice > G_USEC_PER_SEC) {
                gtk_file_chooser_set_file(GTK_FILE_CHOOSER(chooser), file, nullptr);
                lastChoice = g_get_monotonic_time();
            }
            return same;
        });
        g_object_unref(file);
        if (!selected) return false;
        settleMainLoop();
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_dialog_response(GTK_DIALOG(chooser), path ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
}

bool pointAtWidget(Gtk::Widget& widget, const std::string& actions) {
    // The widget's own surface: a popover has one of its own beside its window's.
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    if (!native || !waitForPaint(widget)) return false;
    auto* surface = gtk_native_get_surface(native);
    if (!GDK_IS_X11_SURFACE(surface)) return false;
    const auto window = std::to_string(gdk_x11_surface_get_xid(surface));
    // `nudge` moves one pixel off the centre: a move to where the pointer already is brings no motion.
    const auto moveToCentre = [&](int nudge) {
        graphene_point_t centre = GRAPHENE_POINT_INIT(widget.get_width() / 2.0f, widget.get_height() / 2.0f), inWindow;
        if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &centre, &inWindow)) return false;
        double offsetX = 0, offsetY = 0;
        gtk_native_get_surface_transform(native, &offsetX, &offsetY);
        return runXdotool("xdotool mousemove --window " + window + " " + std::to_string(static_cast<int>(inWindow.x + offsetX) + nudge) + " " +
                          std::to_string(static_cast<int>(inWindow.y + offsetY)));
    };
    if (!moveToCentre(0)) return false;
    // GTK hands a press to the widget it found under the pointer at the last motion, not to what is there at
    // the press: on a window still laying itself out, the press waits until GTK has the widget under the
    // pointer (it is then hovered), moving again where the layout moved it. Widgets that cannot be hovered
    // are pressed where they are; a widget only pointed at is not waited for.
    const bool presses = actions.find("click") != std::string::npos || actions.find("mousedown") != std::string::npos;
    if (presses && widget.is_sensitive() && widget.get_can_target()) {
        int polls = 0;
        int nudge = 0;
        const bool hovered = waitUntil([&] {
            if ((widget.get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT) return true;
            if (++polls % 50 == 0) moveToCentre(nudge = 1 - nudge);
            return false;
        });
        if (!hovered) {
            graphene_point_t centre = GRAPHENE_POINT_INIT(widget.get_width() / 2.0f, widget.get_height() / 2.0f), inWindow;
            GtkWidget* picked = gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &centre, &inWindow)
                                    ? gtk_widget_pick(GTK_WIDGET(native), inWindow.x, inWindow.y, GTK_PICK_DEFAULT)
                                    : nullptr;
            g_printerr("%s never came under the pointer; GTK finds %s there (%s, flags %x)\n", G_OBJECT_TYPE_NAME(widget.gobj()),
                       picked ? G_OBJECT_TYPE_NAME(picked) : "nothing",
                       picked == widget.gobj() ? "itself" : picked && gtk_widget_is_ancestor(picked, widget.gobj()) ? "inside it" : "elsewhere",
                       unsigned(widget.get_state_flags()));
            return false;
        }
    }
    return runXdotool("xdotool " + actions);
}

bool clickWidget(Gtk::Widget& widget) { return pointAtWidget(widget, "click 1"); }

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

Gtk::PopoverMenu* mappedMenuUnder(Gtk::Widget& root) {
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* menu = dynamic_cast<Gtk::PopoverMenu*>(child); menu && menu->get_mapped()) return menu;
        if (auto* nested = mappedMenuUnder(*child)) return nested;
    }
    return nullptr;
}

}  // namespace quenmar::test
