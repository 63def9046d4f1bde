/*
 * Paints three dots and moves them from a frame clock callback while loading. Loading changes, the
 * animation setting and mapping all lead to updateMotion, which stops the dance and starts it
 * again only if it may run. The callback writes lifts_ and queues a redraw, and draw reads lifts_
 * back, so a stopped dance shows the dots at rest.
 */
#include "workspace/chrome/gtk/WorkspaceMenuButton.h"
#include "foundation/gtk/TooltipText.h"

#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"
#include "workspace/chrome/MenuButtonRules.h"

namespace quenmar {

WorkspaceMenuButton::WorkspaceMenuButton() {
    set_name("workspace-menu-button");
    set_has_frame(false);
    dots_.set_content_width(20);
    dots_.set_content_height(20);
    dots_.set_draw_func(sigc::mem_fun(*this, &WorkspaceMenuButton::draw));
    set_child(dots_);
    // Set here as well as in setLoading, which returns early when told the false it starts with.
    const auto text = menuButtonToolTip(false);
    setTooltipText(*this, text);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
    settings_ = Gtk::Settings::get_default();
    if (settings_) motion_ = settings_->property_gtk_enable_animations().signal_changed().connect([this] { updateMotion(); });
    appearance_ = AppearanceMonitor::shared().signalChanged().connect([this](Appearance) { dots_.queue_draw(); });
    // A hidden button needs no frame callbacks; mapping it again restarts the dance if the page is
    // still loading.
    signal_unmap().connect([this] { stopDance(); });
    signal_map().connect([this] { updateMotion(); });
}

WorkspaceMenuButton::~WorkspaceMenuButton() {
    // The setting's handler goes first so that it cannot start a new dance, then the callback,
    // which holds a bare this, is removed.
    motion_.disconnect();
    appearance_.disconnect();
    stopDance();
}

// Without a settings object motion counts as allowed.
bool WorkspaceMenuButton::reducesMotion() const { return settings_ && !settings_->property_gtk_enable_animations().get_value(); }

void WorkspaceMenuButton::setLoading(bool isLoading) {
    if (isLoading == isLoading_) return;
    isLoading_ = isLoading;
    const auto text = menuButtonToolTip(isLoading);
    setTooltipText(*this, text);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
    updateMotion();
}

void WorkspaceMenuButton::setVertical(bool isVertical) {
    isVertical_ = isVertical;
    dots_.queue_draw();
}

void WorkspaceMenuButton::stopDance() {
    if (tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(dots_.gobj()), tick_);
    tick_ = 0;
    // A negative start means that no frame has been seen yet; the next dance takes its start from
    // its first frame.
    danceStart_ = -1;
    lifts_ = {};
    dots_.queue_draw();
}

void WorkspaceMenuButton::updateMotion() {
    // Rebuilt on every change, so a dance that starts again starts in phase.
    stopDance();
    if (!isLoading_ || reducesMotion() || !get_mapped()) return;
    tick_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(dots_.gobj()),
        [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
            auto* self = static_cast<WorkspaceMenuButton*>(data);
            const gint64 now = gdk_frame_clock_get_frame_time(clock);
            // Frame times are in microseconds: the first frame gives t = 0, and one 1,500,000
            // later gives t = 1.5 seconds.
            if (self->danceStart_ < 0) self->danceStart_ = now;
            const double t = static_cast<double>(now - self->danceStart_) / 1e6;
            for (int i = 0; i < 3; ++i) self->lifts_[i] = loadingDanceLift(i, t);
            self->dots_.queue_draw();
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
}

void WorkspaceMenuButton::draw(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
    const auto text = ThemeColors::color("text", AppearanceMonitor::shared().appearance());
    cairo->set_source_rgba(text.red, text.green, text.blue, text.alpha);
    const auto centres = menuDotCentres(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)}, isVertical_);
    for (int i = 0; i < 3; ++i) {
        // Centres and lifts count upwards; GTK draws downwards.
        const double x = centres[i].x, y = height - (centres[i].y + lifts_[i]);
        cairo->arc(x, y, kMenuDotSize / 2, 0, 2 * M_PI);
        cairo->fill();
    }
}

}  // namespace quenmar
