#pragma once
// A browser window's saving of pages: the tab action that saves or un-saves a tab's page, the flight of
// the page's icon from its tab to the new saved link, over the whole window, and the tabs' saved marks
// kept in step with the saved links.
#include <gtkmm.h>

#include <string>

#include "foundation/NotificationCenter.h"
#include "foundation/WeakReference.h"
#include "open/SavedLink.h"
#include "workspace/gtk/FlightOverlay.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class WindowSavedLinks {
public:
    // windowOverlay: the overlay over the window's whole content, which the flight crosses.
    WindowSavedLinks(WorkspaceWindowContext& window, Gtk::Overlay& windowOverlay);
    WindowSavedLinks(const WindowSavedLinks&) = delete;
    WindowSavedLinks& operator=(const WindowSavedLinks&) = delete;

    // The "toggleSavedLinkTab" action (from the tab menus and the sidebar), and the saved links' changes.
    void install(Gtk::ApplicationWindow& window);
    // Un-saves the tab's page when it is saved, else saves it and flies its icon to the new link.
    void toggleSaved(const std::string& tabID);
    // The flight on its way now, if any.
    Gtk::Widget* flight() const { return flights_.flight(); }

private:
    void fly(const SavedLink& link, const std::string& tabID);
    std::optional<FlightRoute> flightRoute(const std::string& linkID, const std::string& tabID);

    WorkspaceWindowContext& window_;
    FlightOverlay flights_;
    ObserverToken savedLinksObservation_;
    WeakAnchor<WindowSavedLinks> anchor_{this};
};

}  // namespace quenmar
