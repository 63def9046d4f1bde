#pragma once
// The toolkit side of a window's tab arrangement: its own view, and the slot that hosts the page area.
#include <gtkmm.h>

#include "workspace/WorkspaceLayout.h"

namespace quenmar {

class WorkspaceViewLayout : public WorkspaceLayout {
public:
    virtual Gtk::Widget& view() = 0;
    virtual void attach(Gtk::Widget& page) = 0;
    virtual void detachPage() = 0;
};

}  // namespace quenmar
