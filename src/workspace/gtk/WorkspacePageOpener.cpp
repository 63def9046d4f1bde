/*
 * Opens an address in the frontmost browser window, or in a new one if there is none, raising the
 * window first.
 */
#include "workspace/gtk/WorkspacePageOpener.h"

#include "workspace/gtk/OpenWorkspaces.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

void WorkspacePageOpener::openInBrowserWindow(const Url& url) {
    auto target = workspace_windows::frontmostBrowserWindow();
    if (!target) target = workspace_windows::makeNewBrowserWindow();
    if (!target) return;
    auto& window = target->window();
    window.unminimize();
    window.present();
    target->open(url.str(), true);
}

}  // namespace quenmar
