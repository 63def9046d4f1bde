#pragma once
// Routes what the sidebar panel opens (a recent visit, a saved link, a tab's address to edit) to its
// window, through the arrangement's actions as they are when the user acts.
#include <functional>

namespace quenmar {

class WorkspaceSidebarView;
class WorkspaceViewLayoutActions;

// actions answers null while the arrangement reports to no window.
void connectPanelOpening(WorkspaceSidebarView& panel, std::function<WorkspaceViewLayoutActions*()> actions);

}  // namespace quenmar
