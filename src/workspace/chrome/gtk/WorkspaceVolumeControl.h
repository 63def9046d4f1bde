#pragma once
// A tab's inline volume controls: a compact slider from 0 to 1 drawn in the theme's colours, and the
// control that hosts it inside the tab's row, reports every change and asks to go away once the pointer
// has left the row for a while.
#include <gtkmm.h>

#include <functional>

#include "workspace/chrome/VolumeSliderRules.h"

namespace quenmar {

class WorkspaceVolumeSlider : public Gtk::Widget {
public:
    WorkspaceVolumeSlider();
    ~WorkspaceVolumeSlider() override;
    double value() const { return value_; }
    // Clamped; redraws only when the value changes.
    void setValue(double value);
    bool isTracking() const { return isTracking_; }
    // Sent on every pointer step (also when the value did not change) and on every accessibility step.
    std::function<void()> onAction;
    void increment();
    void decrement();
    void setAccessibleText(const std::string& label, const std::string& valueText);
    void setAccessibleValueText(const std::string& valueText);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    VolumeSliderGeometry geometry() const;
    double upwards(double y) const { return get_height() - y; }
    void setValueFromPointer(double x);
    void step(double amount);

    double value_ = 0;
    bool isTracking_ = false;
    double grabOffset_ = 0;
    double pressX_ = 0;
    sigc::connection appearance_;
};

class WorkspaceVolumeControl : public Gtk::Widget {
public:
    WorkspaceVolumeControl();
    ~WorkspaceVolumeControl() override;
    WorkspaceVolumeSlider& slider() { return slider_; }
    // Called with (value, isTracking) on every slider action.
    std::function<void(double, bool)> onChange;
    std::function<void()> onDismiss;
    // Brings the slider up to date with the tab's summary.
    void update(double volume, bool isMuted, const std::string& title);

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    void startWatch();
    void stopWatch();
    void checkPointer();

    WorkspaceVolumeSlider slider_;
    VolumePointerWatch watch_;
    sigc::connection timer_;
};

}  // namespace quenmar
