// The browser's saved windows at launch, and reopening what was closed.
#include "app/gtk/QuenmarApplication.h"
#include "data/BrowserSession.h"
#include "data/RecentlyClosed.h"
#include "data/SystemService.h"
#include "foundation/NotificationCenter.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

bool QuenmarApplication::restoreSession() {
    auto folder = SystemService::dataDirectory("Data");
    if (!folder) return false;
    auto session = loadBrowserSession(*folder);
    if (!session) return false;
    // Each window is on screen before its tabs are rebuilt; the last one made ends in front.
    for (const auto& record : session->windows) {
        auto controller = newWorkspaceWindow();
        controller->showWindow();
        controller->restoreWindow(record, {});
    }
    return true;
}

void QuenmarApplication::reopenLastClosedTab() {
    if (generatedApp_) return;
    RecentlyClosed::shared().reopenLast(WorkspaceController::recentlyClosedWindows());
    // The reopen item names the next entry now.
    NotificationCenter::defaultCenter().post("RecentlyClosedDidChange");
}

}  // namespace quenmar
