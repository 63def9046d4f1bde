#pragma once
// A browser window's side of the tabs' audio and capture controls: the media poll of playing tabs, the
// volume control, muting, and pausing or resuming camera and microphone capture.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "foundation/WeakReference.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class TabMediaControls {
public:
    explicit TabMediaControls(WorkspaceWindowContext& window);
    ~TabMediaControls();
    TabMediaControls(const TabMediaControls&) = delete;
    TabMediaControls& operator=(const TabMediaControls&) = delete;

    // The tab rows' and tab menus' audio and capture actions, each with the tab's id.
    void installActions(Gtk::ApplicationWindow& window);
    // Polls the playing tabs' media while any plays.
    void updatePolling();
    void poll();
    void stopPolling();
    // The tab whose volume control is open; it closes when another tab is selected.
    const std::optional<std::string>& volumeTabID() const { return volumeTabID_; }
    void toggleVolumeControl(const std::string& tabID);
    void endVolumeAdjustment(const std::string& tabID);
    void setVolume(double value, const std::string& tabID, bool isTracking);
    void toggleMute(const std::string& tabID);
    void toggleCapture(bool microphone, const std::string& tabID);

private:
    void runMediaScript(WorkspaceTab& tab);
    void tabListDidChange(const TabListChange& change);

    WorkspaceWindowContext& window_;
    std::optional<std::string> volumeTabID_;
    sigc::connection pollTimer_;
    TabListSubscription observation_;
    WeakAnchor<TabMediaControls> anchor_{this};
};

}  // namespace quenmar
