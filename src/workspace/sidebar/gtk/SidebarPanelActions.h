#pragma once
// Routes the sidebar panel's gestures to the window's own actions ("win.…"), so the panel needs no
// knowledge of the window that holds it.
namespace quenmar {

class WorkspaceSidebarView;

void connectPanelToWindowActions(WorkspaceSidebarView& panel);

}  // namespace quenmar
