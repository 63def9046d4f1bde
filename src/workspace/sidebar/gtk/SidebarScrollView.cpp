/*
 * Draws the scroller's content first and then a gradient in the panel's colour over it, while hit
 * testing lets points in the covered bands fall through. Both read the same two flags, so the
 * faded bands and the click-through bands change together.
 */
#include "workspace/sidebar/gtk/SidebarScrollView.h"

#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"
#include "workspace/sidebar/SidebarCellLayout.h"

namespace quenmar {

SidebarScrollView::SidebarScrollView() {
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_has_frame(false);
}

void SidebarScrollView::setFades(bool underToolbar, bool underSearch) {
    // Only drawing needs a request here; hit testing reads the flags afresh at its next call.
    if (underToolbar_ == underToolbar && underSearch_ == underSearch) return;
    underToolbar_ = underToolbar;
    underSearch_ = underSearch;
    queue_draw();
}

bool SidebarScrollView::contains_vfunc(double x, double y) const {
    // The rule takes the distances from the top and bottom edges: at y 590 in a height of 600 they
    // are 590 and 10.
    if (sidebar::passesThroughToControls(y, get_height() - y, underToolbar_, underSearch_)) return false;
    return Gtk::ScrolledWindow::contains_vfunc(x, y);
}

void SidebarScrollView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::ScrolledWindow::snapshot_vfunc(snapshot);
    const double height = get_height();
    const auto stops = sidebar::fadeStops(height, underToolbar_, underSearch_);
    if (!stops) return;
    // The panel is opaque, so covering the content with its own colour reads as the content fading out.
    const Rgba bg = ThemeColors::color("windowBackground", AppearanceMonitor::shared().appearance());
    auto cairo = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    auto gradient = Cairo::LinearGradient::create(0, height, 0, 0);  // bottom edge to top edge
    // A stop's alpha is how much content remains, so the cover gets the rest: 0.25 paints the
    // background at 0.75. Location 0 is the bottom edge.
    for (const auto& stop : *stops) gradient->add_color_stop_rgba(stop.location, bg.red, bg.green, bg.blue, 1 - stop.alpha);
    cairo->set_source(gradient);
    cairo->rectangle(0, 0, get_width(), height);
    cairo->fill();
}

}  // namespace quenmar
