#include "workspace/toptabs/gtk/FadingSnapshot.h"

#include <algorithm>
#include <cmath>

namespace quenmar {

void snapshotChildFading(Gtk::Widget& parent, Gtk::Widget& child, double start, double end,
                         const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* own = gtk_snapshot_new();
    gtk_widget_snapshot_child(parent.gobj(), child.gobj(), own);
    GskRenderNode* node = gtk_snapshot_free_to_node(own);
    if (!node) return;
    const auto frame = child.get_allocation();
    const float height = float(parent.get_height());
    // Strip edges on whole device pixels, so the strips meet without seams.
    const double scale = std::max(1, parent.get_scale_factor());
    const double from = std::round((frame.get_x() + std::clamp(start, 0.0, 1.0) * frame.get_width()) * scale) / scale;
    const double to = std::max(from, std::round((frame.get_x() + std::clamp(end, 0.0, 1.0) * frame.get_width()) * scale) / scale);
    auto* gtk = snapshot->gobj();
    // The parent clips to its bounds anyway. GTK 4.8 has no mask, so the fade is strips of falling opacity
    // one device pixel wide.
    graphene_rect_t clip = GRAPHENE_RECT_INIT(0, 0, float(from), height);
    gtk_snapshot_push_clip(gtk, &clip);
    gtk_snapshot_append_node(gtk, node);
    gtk_snapshot_pop(gtk);
    const double step = 1 / scale;
    for (double x = from; x < to; x += step) {
        const double opacity = 1 - (x + step / 2 - from) / (to - from);
        clip = GRAPHENE_RECT_INIT(float(x), 0, float(step), height);
        gtk_snapshot_push_clip(gtk, &clip);
        gtk_snapshot_push_opacity(gtk, opacity);
        gtk_snapshot_append_node(gtk, node);
        gtk_snapshot_pop(gtk);
        gtk_snapshot_pop(gtk);
    }
    gsk_render_node_unref(node);
}

}  // namespace quenmar
