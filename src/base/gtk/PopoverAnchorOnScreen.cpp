#include "base/gtk/PopoverAnchorOnScreen.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace quenmar {
namespace {

constexpr const char* kMovedAnchorKey = "quenmar-moved-anchor";
// How far inside the screen's edge a moved anchor lands.
constexpr int kAnchorEdgeMargin = 48;

// What the popover pointed at before it was moved onto the screen, and where it was moved to.
struct MovedAnchor {
    std::optional<GdkRectangle> own;
    GdkRectangle placed{};
};

bool samePopoverRect(const GdkRectangle& a, const GdkRectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The part of the screen GTK places popovers in on this monitor.
GdkRectangle popoverMonitorArea(GdkMonitor* monitor) {
    GdkRectangle area{};
    if (GDK_IS_X11_MONITOR(monitor)) gdk_x11_monitor_get_workarea(monitor, &area);
    else gdk_monitor_get_geometry(monitor, &area);
    return area;
}

// Where the popover's widget puts the rectangle on the screen; nothing where a window does not learn its
// place (there the popover finds its monitor by the window).
std::optional<GdkRectangle> popoverRectOnScreen(GtkWidget* widget, const GdkRectangle& rect) {
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    graphene_point_t at;
    const graphene_point_t corner = GRAPHENE_POINT_INIT(float(rect.x), float(rect.y));
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &corner, &at)) return std::nullopt;
    double shadowX = 0, shadowY = 0;
    gtk_native_get_surface_transform(native, &shadowX, &shadowY);
    int originX = 0, originY = 0;
    ::Window child = 0;
    Display* xdisplay = GDK_SURFACE_XDISPLAY(surface);
    XTranslateCoordinates(xdisplay, GDK_SURFACE_XID(surface), DefaultRootWindow(xdisplay), 0, 0, &originX, &originY, &child);
    return GdkRectangle{originX + int(shadowX + at.x), originY + int(shadowY + at.y), std::max(1, rect.width), std::max(1, rect.height)};
}

// The rectangle moved the least way into a monitor's area, or nothing while it is on one already.
std::optional<GdkRectangle> popoverRectMovedOntoScreen(GdkSurface* surface, const GdkRectangle& rect) {
    GdkDisplay* display = gdk_surface_get_display(surface);
    GListModel* monitors = gdk_display_get_monitors(display);
    const guint count = g_list_model_get_n_items(monitors);
    for (guint i = 0; i < count; ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        const GdkRectangle area = popoverMonitorArea(monitor);
        g_object_unref(monitor);
        if (gdk_rectangle_intersect(&rect, &area, nullptr)) return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
    if (monitor) g_object_ref(monitor);
    else if (count > 0) monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    if (!monitor) return std::nullopt;
    const GdkRectangle area = popoverMonitorArea(monitor);
    g_object_unref(monitor);
    // Well inside the edge: the window manager may still be moving the window while GTK lays the popover out,
    // and a place on the very edge then falls a pixel or a few past it.
    const int marginX = std::min(kAnchorEdgeMargin, area.width / 4), marginY = std::min(kAnchorEdgeMargin, area.height / 4);
    const int lowX = area.x + marginX, lowY = area.y + marginY;
    return GdkRectangle{std::clamp(rect.x, lowX, std::max(lowX, area.x + area.width - marginX - rect.width)),
                        std::clamp(rect.y, lowY, std::max(lowY, area.y + area.height - marginY - rect.height)), rect.width, rect.height};
}

void placePopoverAnchor(GtkPopover* popover) {
    GtkWidget* widget = gtk_widget_get_parent(GTK_WIDGET(popover));
    if (!widget) return;
    // The popover's own rectangle: the one it was given, unless the one pointed at now is ours.
    GdkRectangle current{};
    std::optional<GdkRectangle> own;
    if (gtk_popover_get_pointing_to(popover, &current)) own = current;
    auto* earlier = static_cast<MovedAnchor*>(g_object_get_data(G_OBJECT(popover), kMovedAnchorKey));
    if (earlier && own && samePopoverRect(*own, earlier->placed)) own = earlier->own;
    const GdkRectangle anchor = own ? *own : GdkRectangle{0, 0, gtk_widget_get_width(widget), gtk_widget_get_height(widget)};
    const auto shown = popoverRectOnScreen(widget, anchor);
    const auto moved = shown ? popoverRectMovedOntoScreen(gtk_native_get_surface(gtk_widget_get_native(widget)), *shown) : std::nullopt;
    if (!moved) {
        // Untouched unless it was ours to move.
        if (!earlier) return;
        gtk_popover_set_pointing_to(popover, own ? &*own : nullptr);
        g_object_set_data(G_OBJECT(popover), kMovedAnchorKey, nullptr);
        return;
    }
    const GdkRectangle placed{anchor.x + moved->x - shown->x, anchor.y + moved->y - shown->y, anchor.width, anchor.height};
    gtk_popover_set_pointing_to(popover, &placed);
    g_object_set_data_full(G_OBJECT(popover), kMovedAnchorKey, new MovedAnchor{own, placed}, [](gpointer data) { delete static_cast<MovedAnchor*>(data); });
}

void popoverShownOnScreen(GtkWidget* widget) {
    // Before GTK presents the popover at its anchor.
    placePopoverAnchor(GTK_POPOVER(widget));
    g_signal_chain_from_overridden_handler(widget);
}

// A popover left open while its widget was hidden (a page's menu while the tabs are rearranged) is presented
// again as the widget comes back, pointing where it pointed when shown; the widget or the window may have
// moved past an edge of the screen meanwhile.
void popoverMappedOnScreen(GtkWidget* widget) {
    placePopoverAnchor(GTK_POPOVER(widget));
    g_signal_chain_from_overridden_handler(widget);
}

}  // namespace

void closePopoversWithin(GtkWidget* top) {
    if (!top) return;
    std::vector<GtkPopover*> open;
    std::vector<GtkWidget*> pending{top};
    while (!pending.empty()) {
        GtkWidget* widget = pending.back();
        pending.pop_back();
        if (GTK_IS_POPOVER(widget) && gtk_widget_get_visible(widget)) open.push_back(GTK_POPOVER(widget));
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) pending.push_back(child);
    }
    // The innermost first: a submenu closes before the menu that holds it.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (gtk_widget_get_visible(GTK_WIDGET(*it))) gtk_popover_popdown(*it);
    }
}

void keepPopoversOnScreen() {
    static const bool installed = [] {
        g_signal_override_class_handler("show", GTK_TYPE_POPOVER, G_CALLBACK(popoverShownOnScreen));
        g_signal_override_class_handler("map", GTK_TYPE_POPOVER, G_CALLBACK(popoverMappedOnScreen));
        return true;
    }();
    (void)installed;
}

namespace {

constexpr unsigned kAnyButton = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

unsigned buttonMask(guint button) { return button >= 1 && button <= 5 ? unsigned(GDK_BUTTON1_MASK) << (button - 1) : 0; }

struct WeakMenu {
    explicit WeakMenu(GtkWidget* menu) { g_weak_ref_init(&ref, menu); }
    ~WeakMenu() { g_weak_ref_clear(&ref); }
    WeakMenu(const WeakMenu&) = delete;
    WeakMenu& operator=(const WeakMenu&) = delete;
    GWeakRef ref;
};

// The buttons held as far as GTK has handled the pointer's events, and the menus waiting for them to go up.
// One per process, as the display's pointer is.
struct HeldButtons {
    unsigned held = 0;
    std::vector<std::unique_ptr<WeakMenu>> waiting;
    bool showDue = false;
};

HeldButtons& heldButtons() {
    static HeldButtons state;
    return state;
}

gboolean showWaitingMenus(gpointer) {
    auto& state = heldButtons();
    state.showDue = false;
    if (state.held != 0) return G_SOURCE_REMOVE;
    auto waiting = std::move(state.waiting);
    state.waiting.clear();
    for (auto& weak : waiting) {
        auto* menu = static_cast<GtkWidget*>(g_weak_ref_get(&weak->ref));
        if (!menu) continue;
        // A menu taken out or turned off by its owner meanwhile is no longer wanted.
        GtkWidget* parent = gtk_widget_get_parent(menu);
        if (parent && gtk_widget_get_mapped(parent) && gtk_widget_is_sensitive(menu) && !gtk_widget_get_visible(menu)) gtk_widget_show(menu);
        g_object_unref(menu);
    }
    return G_SOURCE_REMOVE;
}

// Runs before the window handles each event of any surface: the button state each pointer event carries,
// with the event's own button pressed or released.
gboolean pointerEventSeen(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 2) return TRUE;
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (!event) return TRUE;
    auto& state = heldButtons();
    const unsigned before = unsigned(gdk_event_get_modifier_state(event)) & kAnyButton;
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS: state.held = before | buttonMask(gdk_button_event_get_button(event)); break;
        case GDK_BUTTON_RELEASE: state.held = before & ~buttonMask(gdk_button_event_get_button(event)); break;
        case GDK_MOTION_NOTIFY:
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY: state.held = before; break;
        default: return TRUE;
    }
    // After the release has been handled in full, by the widgets that had the press.
    if (state.held == 0 && !state.waiting.empty() && !state.showDue) {
        state.showDue = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, showWaitingMenus, nullptr, nullptr);
    }
    return TRUE;
}

// A menu of a menu bar opens at the press and is chosen from with the button still held; a submenu comes
// from its menu. Only a menu of its own waits.
bool isNestedMenu(GtkWidget* menu) {
    for (GtkWidget* up = gtk_widget_get_parent(menu); up; up = gtk_widget_get_parent(up))
        if (GTK_IS_POPOVER_MENU(up) || GTK_IS_POPOVER_MENU_BAR(up)) return true;
    return false;
}

void menuShown(GtkWidget* widget) {
    auto& state = heldButtons();
    if (state.held != 0 && !isNestedMenu(widget)) {
        state.waiting.push_back(std::make_unique<WeakMenu>(widget));
        return;
    }
    g_signal_chain_from_overridden_handler(widget);
}

}  // namespace

void showMenusAfterButtonRelease() {
    static const bool installed = [] {
        g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0, pointerEventSeen, nullptr, nullptr);
        g_signal_override_class_handler("show", GTK_TYPE_POPOVER_MENU, G_CALLBACK(menuShown));
        return true;
    }();
    (void)installed;
}

}  // namespace quenmar
