#pragma once
// Icons flying across an overlay of a window (a started download to its button, a saved page to its row):
// the flight view is put over the overlay's content, told its route once the window has been laid out
// (so that the row or button it lands on stands where it will be seen), and taken out when it lands.
#include <gtkmm.h>

#include <functional>
#include <optional>

#include "foundation/JsonConventions.h"
#include "foundation/WeakReference.h"
#include "web/gtk/DownloadFlightView.h"

namespace quenmar {

// Start point and target rectangle in the overlay's coordinates.
struct FlightRoute {
    Point start;
    Rect target;
};

class FlightOverlay {
public:
    explicit FlightOverlay(Gtk::Overlay& overlay) : overlay_(overlay) {}
    FlightOverlay(const FlightOverlay&) = delete;
    FlightOverlay& operator=(const FlightOverlay&) = delete;
    ~FlightOverlay();

    // Puts a flight over the overlay; after the next frame route() is asked where it goes (nothing: the
    // flight is dropped). A flight still on its way is replaced.
    void launch(Glib::RefPtr<Gdk::Paintable> icon, double iconSize, std::function<std::optional<FlightRoute>()> route, double durationSeconds);
    // The flight on its way now, if any.
    Gtk::Widget* flight() const { return flight_; }
    Gtk::Overlay& overlay() { return overlay_; }

    // False when the desktop asks for reduced motion.
    static bool animationsEnabled();
    // The pointer over the window, in the widget's coordinates; nothing when it is elsewhere.
    static std::optional<Point> pointerPosition(Gtk::Window& window, Gtk::Widget& widget);
    // A rectangle of a widget's own coordinates in the target's; nothing when the two share no window.
    static std::optional<Rect> rectIn(GtkWidget* widget, const Gdk::Rectangle& rect, Gtk::Widget& target);
    static std::optional<Rect> boundsIn(GtkWidget* widget, Gtk::Widget& target) {
        return rectIn(widget, Gdk::Rectangle(0, 0, gtk_widget_get_width(widget), gtk_widget_get_height(widget)), target);
    }

private:
    static void framePainted(GdkFrameClock* clock, gpointer self);
    void start();
    void stopWaiting();
    void remove(DownloadFlightView* flight);

    Gtk::Overlay& overlay_;
    DownloadFlightView* flight_ = nullptr;  // owned by the overlay
    // While the flight waits for the window's next frame.
    Glib::RefPtr<Gdk::FrameClock> clock_;
    gulong afterPaint_ = 0;
    std::function<std::optional<FlightRoute>()> route_;
    double duration_ = 0;
    WeakAnchor<FlightOverlay> anchor_{this};
};

}  // namespace quenmar
