#pragma once
// The button drawn as three small dots (side by side for the workspace menu, stacked for the sidebar
// button). While the selected page loads the dots hop one after the other, unless the desktop turned
// animations off (this desktop's Reduce Motion), which it watches live.
#include <gtkmm.h>

#include <array>

namespace quenmar {

class WorkspaceMenuButton : public Gtk::Button {
public:
    WorkspaceMenuButton();
    ~WorkspaceMenuButton() override;
    void setLoading(bool isLoading);
    bool isLoading() const { return isLoading_; }
    void setVertical(bool isVertical);
    bool isVertical() const { return isVertical_; }
    // The dance runs: loading, with animations on.
    bool isDancing() const { return tick_ != 0; }
    // How far each dot is lifted in the frame last drawn.
    const std::array<double, 3>& dotLifts() const { return lifts_; }

private:
    void updateMotion();
    void stopDance();
    void draw(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height);
    bool reducesMotion() const;

    Gtk::DrawingArea dots_;
    bool isLoading_ = false;
    bool isVertical_ = false;
    guint tick_ = 0;
    gint64 danceStart_ = -1;
    std::array<double, 3> lifts_{};
    Glib::RefPtr<Gtk::Settings> settings_;
    sigc::connection motion_, appearance_;
};

}  // namespace quenmar
