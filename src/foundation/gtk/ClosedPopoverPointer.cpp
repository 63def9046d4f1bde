#include "foundation/gtk/ClosedPopoverPointer.h"

namespace quenmar {

void releasePointerWhenClosed(Gtk::Popover& popover) {
    auto* raw = GTK_WIDGET(popover.gobj());
    popover.signal_closed().connect([raw] {
        // Once the close is over: the popover's own click is still being handled when it closes.
        g_object_ref(raw);
        Glib::signal_idle().connect_once([raw] {
            GtkWidget* parent = gtk_widget_get_parent(raw);
            if (parent && !gtk_widget_get_visible(raw)) {
                gtk_widget_unparent(raw);
                gtk_widget_set_parent(raw, parent);
            }
            g_object_unref(raw);
        });
    });
}

}  // namespace quenmar
