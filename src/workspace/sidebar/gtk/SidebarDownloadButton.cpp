/*
 * A GTK button that shows download progress by drawing a ring over its icon. setProgress stores
 * the fraction and asks for a redraw, and snapshot_vfunc computes the ring from that fraction and
 * the current size. The icon is a child widget and changes only when progress appears or
 * disappears.
 */
#include "workspace/sidebar/gtk/SidebarDownloadButton.h"
#include "foundation/gtk/TooltipText.h"

#include <cmath>

#include "base/SymbolIcons.h"
#include "foundation/Localization.h"
#include "workspace/sidebar/SidebarDownloadRing.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"

namespace quenmar {

SidebarDownloadButton::SidebarDownloadButton() {
    ensureSidebarStyle();
    set_name("sidebar-downloads");
    set_has_frame(false);
    add_css_class("qm-sidebar-button");
    add_css_class("qm-sidebar-success");
    const std::string text = QM_TR("Downloads", "Workspace interface");
    setTooltipText(*this, text);
    setAccessibleLabel(*this, text);
    set_child(image_);
    // Needed here because a first setProgress without a value changes nothing and would leave the
    // image empty.
    applySymbol();
}

void SidebarDownloadButton::setProgress(std::optional<double> progress) {
    // Going from 0.2 to 0.3 keeps the icon and only redraws the ring.
    const bool changesLook = progress.has_value() != progress_.has_value();
    progress_ = progress;
    if (changesLook) applySymbol();
    queue_draw();
}

void SidebarDownloadButton::applySymbol() {
    const auto look = sidebar::downloadSymbol(progress_.has_value());
    image_.set_from_icon_name(std::string(symbolIconName(look.symbol).value_or("image-missing")));
    image_.set_pixel_size(look.pointSize);
}

void SidebarDownloadButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The base class draws the button and its icon first, so the ring lies on top.
    Gtk::Button::snapshot_vfunc(snapshot);
    const double width = get_width(), height = get_height();
    const auto ring = sidebar::downloadRing(progress_, width, height);
    if (!ring) return;
    // Read at each draw, so the ring follows the style's current colour.
    const Gdk::RGBA color = get_style_context()->get_color();
    auto cairo = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    // The ring is symmetric, so only the centre needs turning from y upwards to GTK's y downwards.
    const double cx = ring->rect.x + ring->radius, cy = height - (ring->rect.y + ring->radius);
    cairo->set_line_width(ring->lineWidth);
    cairo->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha() * ring->trackAlpha);
    cairo->arc(cx, cy, ring->radius, 0, 2 * M_PI);
    cairo->stroke();
    if (!ring->drawsArc) return;
    // Angles upwards and counter-clockwise become cairo's downwards and clockwise by a change of sign.
    const double start = -ring->startDegrees * M_PI / 180, end = -ring->endDegrees * M_PI / 180;
    cairo->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
    cairo->set_line_cap(Cairo::Context::LineCap::ROUND);
    cairo->begin_new_sub_path();
    cairo->arc(cx, cy, ring->radius, start, end);
    cairo->stroke();
}

}  // namespace quenmar
