/*
 * Builds xdotool command strings from live widget positions and runs them as child processes. An
 * empty string means there is nothing to aim at yet, and callers treat it as a reason to keep
 * looking. Waiting goes through waitUntil, so the child's exit and the widgets' reactions are
 * handled by the running main loop. clickMenuItem joins the pieces: find the item, see it stand
 * still, click, then check the effect through the caller's predicate.
 */
#include "ChromeInput.h"

#include <chrono>
#include <optional>

#include "../../web/WebTestSupport.h"
#include "support/HeldClicks.h"
#include "window/support/GtkTestSupport.h"

#include <gdk/x11/gdkx.h>  // last: its macros clash with the headers above

namespace quenmar::test {

std::string xidOf(Gtk::Widget& widget) {
    auto* native = widget.get_native();
    if (!native) return "";
    auto* surface = gtk_native_get_surface(native->gobj());
    // Only X11 surfaces have an id that xdotool can address, so another backend gives the empty
    // string too.
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return "";
    return std::to_string(gdk_x11_surface_get_xid(surface));
}

std::string moveTo(Gtk::Widget& widget, double x, double y) {
    auto* native = widget.get_native();
    if (!native) return "";
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), out;
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native->gobj()), &in, &out)) return "";
    double offsetX = 0, offsetY = 0;
    // A surface can be larger than its widget, for instance by a shadow, and xdotool counts from
    // the surface's corner. A point at (110, 45) in the native with an offset of (12, 12) becomes
    // "122 57"; fractions are cut off.
    gtk_native_get_surface_transform(native->gobj(), &offsetX, &offsetY);
    return "mousemove --window " + xidOf(widget) + " " + std::to_string(static_cast<int>(out.x + offsetX)) + " " +
           std::to_string(static_cast<int>(out.y + offsetY));
}

bool waitUntilStill(Gtk::Widget& widget) {
    std::string last;
    return waitUntil([&] {
        // Compares whole aim strings, so an empty one never counts as still and at least two
        // passes are needed. Positions are relative to the surface: moving the window itself goes
        // unnoticed.
        const auto place = moveTo(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
        if (!place.empty() && place == last) return true;
        last = place;
        (void)waitForPaint(widget);
        return false;
    });
}

// True means the child ended within the time; its exit status is not looked at.
bool xdotool(const std::string& actions, double seconds) {
    const std::string command = "xdotool " + actions;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(withHeldClicks(command).c_str(), nullptr, &argv, nullptr)) return false;
    GPid pid = 0;
    // Without DO_NOT_REAP_CHILD GLib would reap the child itself and the watch below could not
    // report its end.
    const bool spawned = g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                       nullptr, &pid, nullptr);
    g_strfreev(argv);
    if (!spawned) return false;
    bool finished = false;
    g_child_watch_add(pid, [](GPid child, gint, gpointer done) {
        *static_cast<bool*>(done) = true;
        g_spawn_close_pid(child);
    }, &finished);
    return waitUntil([&] { return finished; }, seconds);
}

Gtk::Widget* drawnLabel(Gtk::Widget& root, const std::string& text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw() == text && label->is_drawable()) return label;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = drawnLabel(*child, text)) return found;
    return nullptr;
}

std::string aimAtMenuItem(Gtk::Widget& root, const std::string& text) {
    // GTK 4 keeps this class private, so it is recognised by type name and its text read as a
    // property. Unmapped items, such as those of a closed submenu, are passed over.
    if (std::string(G_OBJECT_TYPE_NAME(root.gobj())) == "GtkModelButton" && root.get_mapped() && root.get_width() > 0) {
        gchar* itemText = nullptr;
        g_object_get(root.gobj(), "text", &itemText, nullptr);
        const bool matches = itemText && text == itemText;
        g_free(itemText);
        if (matches) return moveTo(root, root.get_width() / 2.0, root.get_height() / 2.0);
    }
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto aim = aimAtMenuItem(*child, text); !aim.empty()) return aim;
    return "";
}

::testing::AssertionResult clickMenuItem(Gtk::Widget& menu, const std::string& text, const std::function<bool()>& taken) {
    // A chosen item closes its menu, which its owner may then destroy before the choice is taken: the menu
    // is only looked at while it is still there.
    GWeakRef menuRef;
    g_weak_ref_init(&menuRef, menu.gobj());
    // Nothing means the menu is destroyed; an empty string means it lives but does not show the
    // item. g_weak_ref_get returns a strong reference, hence the unref.
    const auto aimNow = [&]() -> std::optional<std::string> {
        auto* object = static_cast<GtkWidget*>(g_weak_ref_get(&menuRef));
        if (!object) return std::nullopt;
        auto aim = aimAtMenuItem(*Glib::wrap(object), text);
        g_object_unref(object);
        return aim;
    };
    bool menuGone = false;
    // Asking taken() before each round keeps a late effect from being answered with a second
    // click.
    for (int attempt = 0; attempt < 3 && !taken() && !menuGone; ++attempt) {
        std::string aim;
        auto since = std::chrono::steady_clock::now();
        const bool still = waitUntil([&] {
            if (taken()) return true;
            auto now = aimNow();
            // The assignment is intended: it records the loss and ends the wait.
            if (!now) return menuGone = true;
            if (now->empty() || *now != aim) {
                aim = *now;
                since = std::chrono::steady_clock::now();
                return false;
            }
            // Each change of aim restarts the clock: an item that slides for 120 ms is accepted
            // just after 420 ms.
            return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(300);
        }, 10);
        if (taken() || menuGone) break;
        if (!still) {
            g_weak_ref_clear(&menuRef);
            return ::testing::AssertionFailure() << "no still \"" << text << "\" item in the menu";
        }
        if (!xdotool(aim + " sleep 0.1 click 1")) {
            g_weak_ref_clear(&menuRef);
            return ::testing::AssertionFailure() << "xdotool failed";
        }
        if (waitUntil(taken, 5)) break;
    }
    g_weak_ref_clear(&menuRef);
    // Once the menu has gone, the click was taken by it: what it chose may still be on its way.
    if (taken() || (menuGone && waitUntil(taken))) return ::testing::AssertionSuccess();
    if (menuGone) return ::testing::AssertionFailure() << "the menu went and \"" << text << "\" was not taken";
    return ::testing::AssertionFailure() << "clicks on \"" << text << "\" were not taken";
}

}  // namespace quenmar::test
