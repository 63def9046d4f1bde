#pragma once
// The chrome laid over a window's whole area: the border ring around the page area, the page area itself
// with rounded corners, the window's own buttons, and three floating controls that show only when the
// pointer comes near them while the tabs are hidden: the workspace menu centred at the top of the page,
// the sidebar button at the left edge and the update button. The ring drags the window.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "workspace/chrome/ChromeRules.h"
#include "workspace/chrome/gtk/WeakWidget.h"
#include "workspace/chrome/gtk/WorkspaceMenuButton.h"

namespace quenmar {

class WorkspaceChromeView : public Gtk::Widget {
public:
    WorkspaceChromeView();
    ~WorkspaceChromeView() override;

    // The page area, placed at the content frame with rounded corners (parented here, not owned).
    void setContentView(Gtk::Widget* content);
    // The view the floating menu is centred over (the attached page); null centres it over the content.
    void setMenuContentView(Gtk::Widget* view);

    WorkspaceMenuButton& menuButton() { return menuButton_; }
    WorkspaceMenuButton& sidebarButton() { return sidebarButton_; }
    Gtk::Button& updateButton() { return updateButton_; }
    Gtk::WindowControls& windowControls() { return windowControls_; }
    Gtk::Widget& floatingControls() { return menuGlass_; }
    Gtk::Widget& sidebarGlass() { return sidebarGlass_; }
    Gtk::Widget& updateGlass() { return updateGlass_; }

    std::function<void()> onInstallUpdate, onShowMenu, onToggleSidebar;

    const chrome::ChromeState& state() const { return state_; }
    Rect contentFrame() const;  // in GTK coordinates
    double windowCornerRadius() const { return chrome::kDefaultWindowCornerRadius; }
    bool isHidePending() const { return hideWork_.connected(); }

    void setTabsVisible(bool visible);
    void setFullScreen(bool isFullScreen, bool isTransitioning);
    // True when the value changed.
    bool setBorderTransparent(bool transparent);
    void setUpdateVersion(const std::optional<std::string>& version);
    void setHasActiveDownloads(bool active) { state_.hasActiveDownloads = active; }
    // Room along the top edge for a strip of tabs laid over the chrome: the content starts below it.
    void setTopBand(double band);
    void setSidebarAvailable(bool available);
    void setMenuOpen(bool open);
    // The pointer at (x, y) in the chrome (GTK coordinates); nothing when it is outside the window.
    void updateHover(std::optional<std::pair<double, double>> pointer);
    void updateControlsVisibility(bool animated);
    // Forgets the pointer: cancels a pending hide and clears the hover.
    void resetHover();
    void scheduleHide();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // The floating controls' frames, y upwards, for the current size.
    chrome::ChromeFrames frames() const;
    Rect windowControlsRect() const;
    // The state with the hover flags for a pointer position.
    chrome::ChromeState hoverAt(std::optional<std::pair<double, double>> pointer) const;
    void pointerMoved(std::optional<std::pair<double, double>> pointer);
    void fade(Gtk::Widget& widget, bool shown, bool animated, bool (*stillShown)(const chrome::ChromeState&));
    bool reducesMotion() const;
    void drawRing(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height);

    Gtk::Widget* content_ = nullptr;
    WeakWidget menuContent_;
    Gtk::Box menuGlass_, sidebarGlass_, updateGlass_;
    WorkspaceMenuButton menuButton_, sidebarButton_;
    Gtk::Button updateButton_;
    Gtk::WindowControls windowControls_{Gtk::PackType::START};
    chrome::ChromeState state_;
    bool isFullScreenTransitioning_ = false;
    std::optional<std::pair<double, double>> pointer_;
    sigc::connection hideWork_;
    Glib::RefPtr<Gtk::GestureClick> press_;
    Glib::RefPtr<Gtk::Settings> settings_;
    std::vector<guint> fades_;
};

}  // namespace quenmar
