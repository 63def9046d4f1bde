#include "foundation/gtk/TooltipText.h"

namespace quenmar {

void setTooltipText(Gtk::Widget& widget, const Glib::ustring& text) {
    auto* raw = widget.gobj();
    const char* current = gtk_widget_get_tooltip_text(raw);
    if (current && text.raw() == current && gtk_widget_get_has_tooltip(raw)) return;
    // GTK skips the lookup for hidden widgets. Hiding one that holds the focus would move the focus.
    const bool quiet = !gtk_widget_get_mapped(raw) && gtk_widget_get_visible(raw) && !gtk_widget_has_focus(raw) &&
                       !gtk_widget_get_focus_child(raw);
    if (quiet) gtk_widget_set_visible(raw, FALSE);
    widget.set_tooltip_text(text);
    if (quiet) gtk_widget_set_visible(raw, TRUE);
}

}  // namespace quenmar
