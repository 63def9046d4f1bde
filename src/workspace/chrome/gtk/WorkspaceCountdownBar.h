#pragma once
// The thin bar under a tab that shrinks as a scheduled unload or open runs out: the share still to run
// of the room it is given, in the accent colour of the current appearance. Hidden while nothing runs.
#include <gtkmm.h>

#include <optional>

namespace quenmar {

class WorkspaceCountdownBar : public Gtk::Widget {
public:
    WorkspaceCountdownBar();
    ~WorkspaceCountdownBar() override;
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }
    // The drawn width for the bar's current allocation.
    double barWidth() const;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    std::optional<double> fraction_;
    sigc::connection appearance_;
};

}  // namespace quenmar
