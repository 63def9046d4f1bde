/*
 * Sends an icon flying over a window's content. launch() puts the view on the overlay at once but
 * only stores the route function; the frame clock's after-paint signal then calls start(), which
 * asks for the route and sets the view moving. Until that frame the clock, the handler id and the
 * route are kept together, and stopWaiting() clears all three. When the view reports its end,
 * remove() takes it off the overlay.
 */
#include "workspace/gtk/FlightOverlay.h"

#include <cmath>

namespace quenmar {

// The after-paint handler holds a bare pointer to this object, so it has to be disconnected before
// the object goes.
FlightOverlay::~FlightOverlay() { stopWaiting(); }

bool FlightOverlay::animationsEnabled() {
    const auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

std::optional<Point> FlightOverlay::pointerPosition(Gtk::Window& window, Gtk::Widget& widget) {
    auto surface = window.get_surface();
    auto display = window.get_display();
    if (!surface || !display) return std::nullopt;
    auto seat = display->get_default_seat();
    auto device = seat ? seat->get_pointer() : nullptr;
    if (!device) return std::nullopt;
    double x = 0, y = 0;
    Gdk::ModifierType mask;
    if (!surface->get_device_position(device, x, y, mask)) return std::nullopt;
    double offsetX = 0, offsetY = 0;
    // The surface can reach beyond the window widget, for a shadow around it. With an offset of
    // 20, a surface x of 120 is x 100 in the window.
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &offsetX, &offsetY);
    double localX = 0, localY = 0;
    if (!window.translate_coordinates(widget, x - offsetX, y - offsetY, localX, localY)) return std::nullopt;
    return Point{localX, localY};
}

// Only the corner is moved and the size is kept: a 24 by 24 rectangle at 0,0 in a widget standing
// at 300,40 becomes 300,40,24,24.
std::optional<Rect> FlightOverlay::rectIn(GtkWidget* widget, const Gdk::Rectangle& rect, Gtk::Widget& target) {
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(rect.get_x()), static_cast<float>(rect.get_y())), moved;
    if (!gtk_widget_compute_point(widget, target.gobj(), &origin, &moved)) return std::nullopt;
    return Rect{moved.x, moved.y, static_cast<double>(rect.get_width()), static_cast<double>(rect.get_height())};
}

void FlightOverlay::launch(Glib::RefPtr<Gdk::Paintable> icon, double iconSize, std::function<std::optional<FlightRoute>()> route,
                           double durationSeconds) {
    // The earlier view and its wait go first, so they are gone even when there is no frame clock
    // to start a new flight.
    if (flight_) remove(flight_);
    stopWaiting();
    clock_ = overlay_.get_frame_clock();
    if (!clock_) return;
    auto* flight = Gtk::make_managed<DownloadFlightView>(std::move(icon), iconSize);
    overlay_.add_overlay(*flight);
    flight_ = flight;
    const auto weak = anchor_.ref();
    flight->onFinished = [weak](DownloadFlightView& view) {
        view.set_visible(false);
        // Out of the view's own call first.
        Glib::signal_idle().connect_once(weak.bind([raw = &view](FlightOverlay& f) { f.remove(raw); }));
    };
    // The flight's own size and the place it lands on are known once the window has been laid out.
    route_ = std::move(route);
    duration_ = durationSeconds;
    afterPaint_ = g_signal_connect(clock_->gobj(), "after-paint", G_CALLBACK(framePainted), this);
    overlay_.queue_draw();
}

void FlightOverlay::framePainted(GdkFrameClock*, gpointer self) { static_cast<FlightOverlay*>(self)->start(); }

void FlightOverlay::start() {
    // Taken out before stopWaiting(), which empties route_. The disconnect there makes this run
    // once for a launch.
    const auto route = std::move(route_);
    stopWaiting();
    auto* flight = flight_;
    const auto path = flight && route ? route() : std::nullopt;
    if (!flight) return;
    if (!path) {
        remove(flight);
        return;
    }
    const Gdk::Rectangle target(static_cast<int>(std::lround(path->target.x)), static_cast<int>(std::lround(path->target.y)),
                                static_cast<int>(std::lround(path->target.width)), static_cast<int>(std::lround(path->target.height)));
    flight->fly(path->start.x, path->start.y, target, duration_);
}

void FlightOverlay::stopWaiting() {
    if (clock_ && afterPaint_) g_signal_handler_disconnect(clock_->gobj(), afterPaint_);
    afterPaint_ = 0;
    clock_.reset();
    route_ = nullptr;
}

void FlightOverlay::remove(DownloadFlightView* flight) {
    if (flight_ == flight) flight_ = nullptr;
    // The pointer is only compared until a child matches, so a flight already taken out is not
    // dereferenced.
    for (auto* child = overlay_.get_first_child(); child; child = child->get_next_sibling()) {
        if (child != flight) continue;
        overlay_.remove_overlay(*flight);
        return;
    }
}

}  // namespace quenmar
