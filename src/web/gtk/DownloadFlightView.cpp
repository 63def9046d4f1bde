/*
 * Draws an icon moving along a path to a target and ends the flight. fly turns the coordinates
 * into the path's y-up system and starts a tick callback; onTick sets the state for the current
 * frame time, and snapshot_vfunc paints that state, turned back to y-down. When the path is done,
 * finish calls onFinished or takes the view out of its overlay. The view must have its size before
 * fly, because the height read there serves both conversions.
 */
#include "web/gtk/DownloadFlightView.h"

namespace quenmar {

DownloadFlightView::DownloadFlightView(Glib::RefPtr<Gdk::Paintable> icon, double iconSize)
    : Glib::ObjectBase("QuenmarDownloadFlightView"), icon_(std::move(icon)), iconSize_(iconSize) {
    set_can_target(false);
    set_can_focus(false);
    set_name("download-flight");
}

DownloadFlightView::~DownloadFlightView() {
    // When GTK destroys the widget it has already dropped the tick callback, and the wrapper has no widget left.
    if (tick_ && gobj()) remove_tick_callback(tick_);
}

// Guesses the type from the name alone, without reading a file. The wrapper takes a reference of
// its own, so the one from GIO is dropped separately. The result is null when there is no display.
Glib::RefPtr<Gdk::Paintable> DownloadFlightView::icon(const std::string& fileName, int size) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain);
    GIcon* gicon = g_content_type_get_icon(type ? type : "application/octet-stream");
    g_free(type);
    auto display = Gdk::Display::get_default();
    Glib::RefPtr<Gdk::Paintable> paintable;
    if (display && gicon) {
        auto theme = Gtk::IconTheme::get_for_display(display);
        auto lookedUp = theme->lookup_icon(Glib::wrap(gicon, true), size, 1);
        if (lookedUp) paintable = lookedUp;
    }
    if (gicon) g_object_unref(gicon);
    return paintable;
}

// Asks for no space, so the overlay never makes the window larger; -1 means no baseline.
void DownloadFlightView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void DownloadFlightView::fly(double startX, double startY, const Gdk::Rectangle& target, double durationSeconds) {
    height_ = get_height();
    // The arc is worked out y-up; convert once here.
    const Rect targetUp{static_cast<double>(target.get_x()), height_ - target.get_y() - target.get_height(), static_cast<double>(target.get_width()),
                        static_cast<double>(target.get_height())};
    // With a height of 600, a target at y 40 that is 20 high has its lower edge at 600 - 40 - 20 =
    // 540, and a start at y 500 becomes 100.
    path_.emplace(Point{startX, height_ - startY}, targetUp, iconSize_);
    const auto settings = Gtk::Settings::get_default();
    const bool animate = !settings || settings->property_gtk_enable_animations().get_value();
    // Written as a negation so that NaN ends here too. finish then runs inside fly, so the view
    // may already be out of its parent when fly returns.
    if (!(durationSeconds > 0) || !animate) {
        state_ = path_->stateAt(1);
        finish();
        return;
    }
    duration_ = durationSeconds;
    startTime_ = -1;
    state_ = path_->stateAt(0);
    tick_ = add_tick_callback(sigc::mem_fun(*this, &DownloadFlightView::onTick));
    queue_draw();
}

bool DownloadFlightView::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (startTime_ < 0) startTime_ = now;
    // Frame time is in microseconds: 250000 after the first tick, a flight of 0.5 seconds is at
    // 0.5. A late frame can pass 1, hence the limit below.
    const double fraction = (now - startTime_) / (duration_ * 1e6);
    state_ = path_->stateAt(std::min(fraction, 1.0));
    queue_draw();
    if (fraction < 1) return true;
    // Returning false removes the callback, so the id is cleared to keep the destructor from
    // removing it again.
    tick_ = 0;
    // Leave the tick callback before the view may be destroyed; the slot goes with the view if it goes first.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &DownloadFlightView::finish));
    return false;
}

void DownloadFlightView::finish() {
    if (onFinished) {
        onFinished(*this);
        return;
    }
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(get_parent())) overlay->remove_overlay(*this);
}

void DownloadFlightView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!path_ || !icon_ || state_.opacity <= 0) return;
    const double size = iconSize_ * state_.scale;
    const float x = static_cast<float>(state_.position.x - size / 2);
    // The position is the icon's centre. At height 600, y 100 and size 56 the top edge is 600 -
    // 100 - 28 = 472.
    const float y = static_cast<float>(height_ - state_.position.y - size / 2);
    GtkSnapshot* raw = snapshot->gobj();
    gtk_snapshot_save(raw);
    gtk_snapshot_push_opacity(raw, state_.opacity);
    const GskShadow shadow = {{0, 0, 0, 0.3f}, 0, 2, 6};
    // Pushed inside the opacity, so the shadow fades along with the icon. The two pops below match
    // these two pushes.
    gtk_snapshot_push_shadow(raw, &shadow, 1);
    graphene_point_t origin = GRAPHENE_POINT_INIT(x, y);
    gtk_snapshot_translate(raw, &origin);
    if (GTK_IS_SYMBOLIC_PAINTABLE(icon_->gobj())) {
        const Gdk::RGBA text = get_style_context()->get_color();
        gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon_->gobj()), raw, size, size, text.gobj(), 1);
    } else {
        gdk_paintable_snapshot(icon_->gobj(), raw, size, size);
    }
    gtk_snapshot_pop(raw);
    gtk_snapshot_pop(raw);
    gtk_snapshot_restore(raw);
}

}  // namespace quenmar
