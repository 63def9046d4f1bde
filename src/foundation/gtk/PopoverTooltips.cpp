#include "foundation/gtk/PopoverTooltips.h"

#include <algorithm>
#include <vector>

namespace quenmar::PopoverTooltips {
namespace {

constexpr const char* kQuietKey = "quenmar-quiet-under-popovers";

// A popover is unmapped before it goes, so unmap keeps this list true.
std::vector<GtkWidget*>& openPopovers() {
    static std::vector<GtkWidget*> popovers;
    return popovers;
}

bool coveredByOpenPopover(GtkWidget* widget) {
    auto* root = gtk_widget_get_root(widget);
    return std::any_of(openPopovers().begin(), openPopovers().end(), [widget, root](GtkWidget* popover) {
        return gtk_widget_get_root(popover) == root && widget != popover && !gtk_widget_is_ancestor(widget, popover);
    });
}

}  // namespace

void track(Gtk::Popover& popover) {
    auto* raw = GTK_WIDGET(popover.gobj());
    popover.signal_map().connect([raw] {
        openPopovers().push_back(raw);
        // A tooltip on screen is asked for again, and its widget now has none to give.
        gtk_widget_trigger_tooltip_query(raw);
    });
    popover.signal_unmap().connect([raw] {
        auto& popovers = openPopovers();
        popovers.erase(std::remove(popovers.begin(), popovers.end(), raw), popovers.end());
    });
}

void quietWhilePopoverOpen(Gtk::Widget& widget) {
    auto* raw = GTK_WIDGET(widget.gobj());
    if (g_object_get_data(G_OBJECT(raw), kQuietKey)) return;
    g_object_set_data(G_OBJECT(raw), kQuietKey, GINT_TO_POINTER(1));
    widget.signal_query_tooltip().connect(
        [raw](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>&) {
            // Returning false alone would let the widget's own text answer after this handler.
            if (coveredByOpenPopover(raw)) g_signal_stop_emission_by_name(raw, "query-tooltip");
            return false;
        },
        false);
}

}  // namespace quenmar::PopoverTooltips
