/*
 * Draws a share of the widget's own width as a filled, rounded strip. setFraction stores the share
 * and ties visibility to it, then asks for a redraw; the snapshot works out the pixels from the
 * stored share and the current width, so a resize needs no further call.
 */
#include "workspace/chrome/gtk/WorkspaceCountdownBar.h"

#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"
#include "workspace/chrome/TabSummaryTexts.h"
#include "workspace/chrome/gtk/ChromeDrawing.h"

namespace quenmar {

WorkspaceCountdownBar::WorkspaceCountdownBar() {
    set_name("countdown");
    set_visible(false);
    // Clicks and hover pass through to whatever lies behind the bar.
    set_can_target(false);
    // A new palette recolours the bar without its owner doing anything.
    appearance_ = AppearanceMonitor::shared().signalChanged().connect([this](Appearance) { queue_draw(); });
}

// The handler holds a bare this, so it must be cut before the bar goes.
WorkspaceCountdownBar::~WorkspaceCountdownBar() { appearance_.disconnect(); }

void WorkspaceCountdownBar::setFraction(std::optional<double> fraction) {
    fraction_ = fraction;
    set_visible(fraction.has_value());
    queue_draw();
}

double WorkspaceCountdownBar::barWidth() const { return countdownBarWidth(fraction_, get_width()); }

void WorkspaceCountdownBar::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                          int& naturalBaseline) const {
    minimum = 0;
    // Asks for two pixels of height and no width: the parent decides the room the share is taken
    // of.
    natural = orientation == Gtk::Orientation::VERTICAL ? 2 : 0;
    minimumBaseline = naturalBaseline = -1;
}

void WorkspaceCountdownBar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = barWidth();
    if (width <= 0) return;
    const auto accent = ThemeColors::color("accent", AppearanceMonitor::shared().appearance());
    auto cairo = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    chrome_drawing::roundedRect(cairo, 0, 0, width, get_height(), 1);
    cairo->set_source_rgba(accent.red, accent.green, accent.blue, accent.alpha);
    cairo->fill();
}

}  // namespace quenmar
