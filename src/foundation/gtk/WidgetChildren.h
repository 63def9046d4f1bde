#pragma once
// Emptying a container. Each child present at the start is handled once, so a child the container will
// not give up (a popover parented to a list) leaves the loop instead of making it spin.
#include <gtkmm.h>

#include <vector>

namespace quenmar {

template <typename Remove>
void removeEachChild(Gtk::Widget& parent, Remove&& remove) {
    std::vector<GtkWidget*> children;
    for (auto* child = gtk_widget_get_first_child(parent.gobj()); child; child = gtk_widget_get_next_sibling(child)) children.push_back(GTK_WIDGET(g_object_ref(child)));
    for (auto* child : children) {
        if (gtk_widget_get_parent(child) == parent.gobj()) remove(*Glib::wrap(child));
        g_object_unref(child);
    }
}

inline void unparentEachChild(Gtk::Widget& parent) {
    removeEachChild(parent, [](Gtk::Widget& child) { child.unparent(); });
}

// The rows only: a menu parented to the list stays.
inline void removeAllRows(Gtk::ListBox& list) {
    removeEachChild(list, [&list](Gtk::Widget& child) {
        if (GTK_IS_LIST_BOX_ROW(child.gobj())) list.remove(child);
    });
}

}  // namespace quenmar
