#pragma once
// What the tab arrangement reports of the user's gestures, passed on to its window while the window lives.
#include <memory>

#include "foundation/WeakReference.h"
#include "workspace/gtk/WorkspaceViewLayout.h"

namespace quenmar {

class WorkspaceController;

std::unique_ptr<WorkspaceViewLayoutActions> makeWorkspaceLayoutActions(WeakRef<WorkspaceController> window);

}  // namespace quenmar
