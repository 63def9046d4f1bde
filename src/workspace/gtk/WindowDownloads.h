#pragma once
// A browser window's downloads: the downloads button and its popover, kept in step with the downloads, and
// the icon that flies to the button when one of the window's pages starts a download.
#include <gtkmm.h>

#include <string>

#include "foundation/NotificationCenter.h"
#include "foundation/WeakReference.h"
#include "workspace/gtk/FlightOverlay.h"
#include "workspace/gtk/WorkspaceMenu.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class WindowDownloads {
public:
    // pageArea: the overlay the flight crosses; chrome: the floating controls with the downloads button.
    WindowDownloads(WorkspaceWindowContext& window, Gtk::Overlay& pageArea, WorkspaceWindowChrome& chrome);
    WindowDownloads(const WindowDownloads&) = delete;
    WindowDownloads& operator=(const WindowDownloads&) = delete;

    // The buttons' callbacks, the show-downloads action, and the downloads' notifications from now on.
    void install(Gtk::ApplicationWindow& window);
    void togglePopover();
    // The downloads button and the arrangement's downloads state as the downloads are now.
    void updateState();
    void showFlight(const std::string& fileName);
    // The flight on its way now, if any.
    Gtk::Widget* flight() const { return flights_.flight(); }

private:
    void downloadDidStart(const Notification& notification);
    std::optional<FlightRoute> flightRoute(Point start);

    WorkspaceWindowContext& window_;
    Gtk::Overlay& pageArea_;
    WorkspaceWindowChrome& chrome_;
    FlightOverlay flights_{pageArea_};
    ObserverToken startObservation_, changeObservation_;
    WeakAnchor<WindowDownloads> anchor_{this};
};

}  // namespace quenmar
