#include "base/gtk/MenubarFocusGuard.h"

namespace quenmar {
namespace {

// The menu bar whose title (not whose open menu) holds the focus; nullptr otherwise.
GtkWidget* menubarOfTitle(GtkWidget* focus) {
    if (!focus || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER)) return nullptr;
    return gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR);
}

bool hasOpenMenu(GtkWidget* menubar) {
    for (GtkWidget* title = gtk_widget_get_first_child(menubar); title; title = gtk_widget_get_next_sibling(title))
        for (GtkWidget* part = gtk_widget_get_first_child(title); part; part = gtk_widget_get_next_sibling(part))
            if (GTK_IS_POPOVER(part) && gtk_widget_get_mapped(part)) return true;
    return false;
}

// Where the pointer really is, against the title: GTK's own hover flag can be wrong (see below).
bool pointerIsOn(GtkWidget* title) {
    auto* native = gtk_widget_get_native(title);
    auto* surface = native ? gtk_native_get_surface(native) : nullptr;
    auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(title));
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0, y = 0, offsetX = 0, offsetY = 0;
    if (!surface || !pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) return true;
    gtk_native_get_surface_transform(native, &offsetX, &offsetY);
    const graphene_point_t inNative = GRAPHENE_POINT_INIT(float(x - offsetX), float(y - offsetY));
    graphene_point_t inTitle;
    if (!gtk_widget_compute_point(GTK_WIDGET(native), title, &inNative, &inTitle)) return true;
    return gtk_widget_contains(title, inTitle.x, inTitle.y);
}

// A title lit while no menu of its bar is open and the pointer is not on it is put out.
gboolean putOutStrayTitle(gpointer data) {
    auto* title = GTK_WIDGET(data);
    auto* menubar = gtk_widget_get_parent(title);
    if (menubar && GTK_IS_POPOVER_MENU_BAR(menubar) && (gtk_widget_get_state_flags(title) & GTK_STATE_FLAG_SELECTED) &&
        !hasOpenMenu(menubar) && !pointerIsOn(title))
        gtk_widget_unset_state_flags(title, GtkStateFlags(GTK_STATE_FLAG_SELECTED | GTK_STATE_FLAG_PRELIGHT));
    return G_SOURCE_REMOVE;
}

// GTK 4.8 delivers the pointer crossing of a newly shown popover at the popover's own coordinates read as
// the window's: near the window's top left corner that is the menu bar's first title, which lights up
// under a context menu although the pointer never went there.
gboolean titleStateChanged(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    auto* parent = gtk_widget_get_parent(widget);
    if (parent && GTK_IS_POPOVER_MENU_BAR(parent) && (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_SELECTED))
        g_idle_add_full(G_PRIORITY_HIGH_IDLE, putOutStrayTitle, g_object_ref(widget), g_object_unref);
    return TRUE;
}

constexpr const char* kTitleEnterHeldKey = "quenmar-title-enter-held";

// GTK's own handler of a title's pointer crossing is connected without data; ours are none. Held once at
// most: several crossings can come in one batch of events before the hold is let go, and blocking counts.
void holdTitleEnterHandlers(gpointer controller, bool hold) {
    const bool held = g_object_get_data(G_OBJECT(controller), kTitleEnterHeldKey) != nullptr;
    if (hold == held) return;
    g_object_set_data(G_OBJECT(controller), kTitleEnterHeldKey, hold ? GINT_TO_POINTER(1) : nullptr);
    const auto match = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
    const guint enter = g_signal_lookup("enter", GTK_TYPE_EVENT_CONTROLLER_MOTION);
    if (hold) g_signal_handlers_block_matched(controller, match, enter, 0, nullptr, nullptr, nullptr);
    else g_signal_handlers_unblock_matched(controller, match, enter, 0, nullptr, nullptr, nullptr);
}

gboolean releaseTitleEnter(gpointer controller) {
    holdTitleEnterHandlers(controller, false);
    return G_SOURCE_REMOVE;
}

// The same fault on the way out: an item chosen with the pointer closes its menus, and the window looks
// again for the widget under the pointer at the place last seen in the menu, read as the window's. For the
// first item of a submenu that is a title of the bar, which then opens its own menu as the other closes.
// A title's crossing while the pointer is not on it reaches none of its handlers: emission hooks run
// before them, and the hold is let go before the next event.
gboolean titleEntered(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* controller = static_cast<GtkEventController*>(g_value_get_object(&values[0]));
    auto* title = gtk_event_controller_get_widget(controller);
    auto* parent = title ? gtk_widget_get_parent(title) : nullptr;
    if (!parent || !GTK_IS_POPOVER_MENU_BAR(parent) || pointerIsOn(title)) return TRUE;
    if (g_object_get_data(G_OBJECT(controller), kTitleEnterHeldKey)) return TRUE;
    holdTitleEnterHandlers(controller, true);
    g_idle_add_full(G_PRIORITY_HIGH, releaseTitleEnter, g_object_ref(controller), g_object_unref);
    return TRUE;
}

void watchTitleHighlights() {
    static const bool watching = [] {
        g_signal_add_emission_hook(g_signal_lookup("state-flags-changed", GTK_TYPE_WIDGET), 0, titleStateChanged, nullptr, nullptr);
        g_type_class_unref(g_type_class_ref(GTK_TYPE_EVENT_CONTROLLER_MOTION));
        g_signal_add_emission_hook(g_signal_lookup("enter", GTK_TYPE_EVENT_CONTROLLER_MOTION), 0, titleEntered, nullptr, nullptr);
        return true;
    }();
    (void)watching;
}

}  // namespace

MenubarFocusGuard::MenubarFocusGuard(Gtk::Window& window) : window_(window) {
    watchTitleHighlights();
    g_weak_ref_init(&lastFocus_, nullptr);
    focusConnection_ = window_.property_focus_widget().signal_changed().connect([this] { focusChanged(); });
}

MenubarFocusGuard::~MenubarFocusGuard() {
    focusConnection_.disconnect();
    pending_.disconnect();
    g_weak_ref_clear(&lastFocus_);
}

void MenubarFocusGuard::focusChanged() {
    GtkWidget* focus = gtk_window_get_focus(window_.gobj());
    if (!focus || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER)) return;
    if (!menubarOfTitle(focus)) {
        g_weak_ref_set(&lastFocus_, focus);
        return;
    }
    // Moving between open menus passes the focus through the titles: look again once the bar has settled.
    if (!pending_.connected()) pending_ = Glib::signal_idle().connect([this] {
        settle();
        return false;
    });
}

void MenubarFocusGuard::settle() {
    GtkWidget* menubar = menubarOfTitle(gtk_window_get_focus(window_.gobj()));
    if (!menubar || hasOpenMenu(menubar)) return;
    auto* previous = static_cast<GtkWidget*>(g_weak_ref_get(&lastFocus_));
    // A text field gets its focus back as it was: its text is not selected, so typing goes on after it.
    if (previous && gtk_widget_get_mapped(previous) && gtk_widget_get_root(previous) == GTK_ROOT(window_.gobj())) {
        if (GTK_IS_TEXT(previous)) gtk_text_grab_focus_without_selecting(GTK_TEXT(previous));
        else gtk_widget_grab_focus(previous);
    }
    else
        gtk_window_set_focus(window_.gobj(), nullptr);
    if (previous) g_object_unref(previous);
    // The menu has closed: its title goes out too, even under a resting pointer, and lights again when the
    // pointer comes onto a title anew.
    for (GtkWidget* title = gtk_widget_get_first_child(menubar); title; title = gtk_widget_get_next_sibling(title))
        gtk_widget_unset_state_flags(title, GtkStateFlags(GTK_STATE_FLAG_SELECTED | GTK_STATE_FLAG_PRELIGHT));
}

}  // namespace quenmar
