#pragma once
// A transparent overlay that flies an icon (a downloaded file's, a saved page's) to a button or a row,
// shrinking and fading, then removes itself. Clicks pass through it.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "web/DownloadFlight.h"

namespace quenmar {

class DownloadFlightView : public Gtk::Widget {
public:
    // iconSize: the icon's side at the start, in points. A symbolic icon is drawn in the text colour.
    explicit DownloadFlightView(Glib::RefPtr<Gdk::Paintable> icon, double iconSize = DownloadFlightPath::kIconSize);
    ~DownloadFlightView() override;

    // The icon shown for files of that name's type.
    static Glib::RefPtr<Gdk::Paintable> icon(const std::string& fileName, int size = 56);

    // Start point and target in the view's own (y-down) coordinates. The owner adds the view as an overlay
    // over the window's content first; the view takes itself out when the flight ends (at once for a
    // duration of 0 or when the desktop asks for reduced motion).
    void fly(double startX, double startY, const Gdk::Rectangle& target, double durationSeconds);
    // For callers whose container is not an overlay: called instead of removing the view itself.
    std::function<void(DownloadFlightView&)> onFinished;

    bool isFlying() const { return tick_ != 0; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline, int& naturalBaseline) const override;

private:
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void finish();

    Glib::RefPtr<Gdk::Paintable> icon_;
    double iconSize_;
    std::optional<DownloadFlightPath> path_;
    double height_ = 0;  // of the view when the flight started: y-up to y-down
    double duration_ = 0;
    gint64 startTime_ = -1;
    FlightState state_;
    guint tick_ = 0;
};

}  // namespace quenmar
