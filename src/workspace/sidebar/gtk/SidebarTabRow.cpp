/*
 * Paints a capsule behind a single child and gives the row a height set from outside. The setters
 * write into one look value, and updateAppearance then brings the style class into line and asks
 * for a redraw. The fill is not stored: it is worked out from the look again on each drawing. The
 * child is parented by hand, so it has to be unparented before the row is finalised.
 */
#include "workspace/sidebar/gtk/SidebarTabRow.h"

#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"
#include "workspace/chrome/gtk/ChromeDrawing.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"

namespace quenmar {
namespace {

// Gives the theme colour's name for a fill. Null stands for no fill, and snapshot_vfunc then
// paints no capsule.
const char* fieldOf(sidebar::RowFill fill) {
    switch (fill) {
        case sidebar::RowFill::privateSelected: return "privateSelected";
        case sidebar::RowFill::privateUnselected: return "privateUnselected";
        case sidebar::RowFill::sidebarSelection: return "sidebarSelection";
        case sidebar::RowFill::tabHover: return "tabHover";
        case sidebar::RowFill::tabActive: return "tabActive";
        case sidebar::RowFill::none: break;
    }
    return nullptr;
}

}  // namespace

SidebarTabRow::SidebarTabRow() {
    set_name("sidebar-tab-row");
    ensureSidebarStyle();
    // The pointer is cleared before the children are unparented, so that measuring, allocating or
    // drawing cannot reach a child that has gone. The destructor unparents again because GTK
    // complains about a widget finalised with children left.
    signal_destroy().connect([this] {
        child_ = nullptr;
        unparentChildren(*this);
    });
}

SidebarTabRow::~SidebarTabRow() { unparentChildren(*this); }

// Null removes the child. The old child is unparented before the new one is set, and the new one
// must have no parent yet, since GTK refuses to parent a widget twice.
void SidebarTabRow::setChild(Gtk::Widget* child) {
    if (child_ == child) return;
    if (child_) child_->unparent();
    child_ = child;
    if (child_) child_->set_parent(*this);
}

void SidebarTabRow::setBrowserTab(bool value) {
    look_.isBrowserTab = value;
    updateAppearance();
}
void SidebarTabRow::setPrivate(bool value) {
    look_.isPrivate = value;
    updateAppearance();
}
// Returns early on an unchanged value, so repeated hover reports cause no redraw.
void SidebarTabRow::setHovered(bool value) {
    if (look_.isHovered == value) return;
    look_.isHovered = value;
    updateAppearance();
}
void SidebarTabRow::setSelected(bool value) {
    if (look_.isSelected == value) return;
    look_.isSelected = value;
    updateAppearance();
}

// A new height needs a new layout and not just a redraw, because measure_vfunc reports it.
void SidebarTabRow::setRowHeight(int height) {
    if (rowHeight_ == height) return;
    rowHeight_ = height;
    queue_resize();
}

// Must run after a change to look_, as nothing else updates the class or queues the drawing that
// picks up the new fill.
void SidebarTabRow::updateAppearance() {
    if (sidebar::rowIsDark(look_)) add_css_class(kSidebarDarkRowClass);
    else remove_css_class(kSidebarDarkRowClass);
    queue_draw();
}

Gdk::Rectangle SidebarTabRow::backgroundRect() const {
    // The rectangle is symmetric top to bottom, so the y-up rule reads the same in GTK coordinates.
    const Rect r = sidebar::rowBackgroundRect({0, 0, double(get_width()), double(get_height())}, look_.isBrowserTab);
    // Fractions are cut off here, so a height of 35.5 reads as 35, while snapshot_vfunc draws with
    // the uncut values.
    return Gdk::Rectangle(int(r.x), int(r.y), int(r.width), int(r.height));
}

void SidebarTabRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
    // -1 tells GTK that the row has no baseline.
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        // The height ignores both the child and the width offered, so a taller child does not
        // stretch the row.
        minimum = natural = rowHeight_;
        return;
    }
    minimum = natural = 0;
    if (child_ && child_->get_visible()) {
        int childMin = 0, childNat = 0, b1 = 0, b2 = 0;
        child_->measure(orientation, forSize, childMin, childNat, b1, b2);
        // The minimum stays 0 whatever the child needs, so its text cannot keep the sidebar from
        // getting narrower: a child measuring 60 and 200 gives a row of 0 and 200.
        minimum = 0;
        natural = childNat;
    }
}

void SidebarTabRow::size_allocate_vfunc(int width, int height, int) {
    if (child_ && child_->get_visible()) child_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

void SidebarTabRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (const char* field = fieldOf(paintedFill())) {
        // A private row takes its colours from the dark set even in a light window; other rows
        // follow the shared appearance at the time of drawing.
        const auto appearance = look_.isPrivate ? Appearance::dark : AppearanceMonitor::shared().appearance();
        const Rgba c = ThemeColors::color(field, appearance);
        const Rect r = sidebar::rowBackgroundRect({0, 0, double(get_width()), double(get_height())}, look_.isBrowserTab);
        auto cairo = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
        // A radius of half the height turns both ends into half circles: a rectangle 36 high gets
        // a radius of 18.
        chrome_drawing::roundedRect(cairo, r.x, r.y, r.width, r.height, r.height / 2);
        cairo->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        cairo->fill();
    }
    // Drawn after the fill so that the cell lies on top of the capsule.
    if (child_) snapshot_child(*child_, snapshot);
}

}  // namespace quenmar
