#pragma once
// The container of a workspace window's page area: the page with its overlays (hints, quick open, the
// tab switcher), clipped to its bounds, on a clear background.
#include <gtkmm.h>

namespace quenmar {

class WorkspaceContentView : public Gtk::Overlay {
public:
    WorkspaceContentView() {
        set_name("workspace-content");
        set_overflow(Gtk::Overflow::HIDDEN);
    }
};

}  // namespace quenmar
