#include "app/gtk/MenubarFocusGuard.h"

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

}  // namespace

MenubarFocusGuard::MenubarFocusGuard(Gtk::Window& window) : window_(window) {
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
    // A title stays highlighted only while the pointer is over it.
    for (GtkWidget* title = gtk_widget_get_first_child(menubar); title; title = gtk_widget_get_next_sibling(title))
        if (!(gtk_widget_get_state_flags(title) & GTK_STATE_FLAG_PRELIGHT)) gtk_widget_unset_state_flags(title, GTK_STATE_FLAG_SELECTED);
}

}  // namespace quenmar
