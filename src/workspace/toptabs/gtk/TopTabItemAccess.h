#pragma once
// What a top tab offers assistive technology and the keyboard: a tab that is selected or not, named by
// its title, with a popup menu; its commands (select, close, menu, pin and the visible media buttons)
// are actions of the item, which screen readers list; Return or space selects it and Shift+F10 or the
// Menu key opens its menu while it has the focus.
#include <gtkmm.h>

#include "workspace/WorkspacePresentation.h"

namespace quenmar {

class TopTabItem;

class TopTabItemAccess {
public:
    // Installs the actions and keys on the item, which outlives this object.
    explicit TopTabItemAccess(TopTabItem& item);

    // Name, description and state from the tab; only what the item can carry out now is enabled.
    void update(const WorkspaceTabSummary& summary, bool isSelected);

private:
    void enable(const char* name, bool enabled);

    TopTabItem& item_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

}  // namespace quenmar
