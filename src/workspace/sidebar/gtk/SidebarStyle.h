#pragma once
// The sidebar's CSS: plain list rows, the shortcut badge, glass backings and dark private rows.
#include <gtkmm.h>

#include <string>

namespace quenmar {

inline constexpr const char* kSidebarDarkRowClass = "qm-sidebar-dark-row";
// Installs the sidebar's style sheet on the default display once.
void ensureSidebarStyle();

// Children of a hand-made container go when it is disposed, which for a managed widget comes before its
// C++ destructor.
inline void unparentChildren(Gtk::Widget& widget) {
    if (!widget.gobj()) return;
    while (auto* child = widget.get_first_child()) child->unparent();
}
inline void unparentChildrenOnDestroy(Gtk::Widget& widget) {
    widget.signal_destroy().connect([&widget] { unparentChildren(widget); });
}

inline void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

}  // namespace quenmar
