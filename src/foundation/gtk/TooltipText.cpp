#include "foundation/gtk/TooltipText.h"

namespace quenmar {
namespace {

// GTK's own name for the display's current tooltip; it drops the same object when browse mode ends.
constexpr const char* kCurrentTooltipKey = "gdk-display-current-tooltip";

gboolean dropPendingTooltip(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count == 0) return TRUE;
    auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    // The tooltip's own window unrealizes too; dropping the tooltip then would be dropping it from itself.
    if (!GTK_IS_NATIVE(widget) || g_str_equal(G_OBJECT_TYPE_NAME(widget), "GtkTooltipWindow")) return TRUE;
    auto* display = G_OBJECT(gtk_widget_get_display(widget));
    const GQuark key = g_quark_from_static_string(kCurrentTooltipKey);
    if (g_object_get_qdata(display, key)) g_object_set_qdata(display, key, nullptr);
    return TRUE;
}

}  // namespace

void dropPendingTooltipsWhenWindowsClose() {
    static const gulong hook = [] {
        // The signal exists once the widget class does, which may not be so before the first widget.
        g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
        return g_signal_add_emission_hook(g_signal_lookup("unrealize", GTK_TYPE_WIDGET), 0, dropPendingTooltip, nullptr, nullptr);
    }();
    (void)hook;
}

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
