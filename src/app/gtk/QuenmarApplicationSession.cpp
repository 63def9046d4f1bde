// The browser's saved windows at launch, and reopening what was closed.
#include "app/gtk/QuenmarApplication.h"
#include "data/BrowserSession.h"
#include "data/RecentlyClosed.h"
#include "data/SystemService.h"
#include "foundation/LaunchTrace.h"
#include "foundation/MainLoopStallLog.h"
#include "foundation/NotificationCenter.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

std::shared_ptr<WorkspaceController> QuenmarApplication::restoreFrontWindow() {
    auto folder = SystemService::dataDirectory("Data");
    if (!folder) return nullptr;
    auto session = loadBrowserSession(*folder);
    if (!session || session->windows.empty()) return nullptr;
    // The file lists the windows back to front: the last one was in front and is rebuilt first.
    windowsToRestore_ = std::move(session->windows);
    const auto front = std::move(windowsToRestore_.back());
    windowsToRestore_.pop_back();
    // A save now would keep only the windows rebuilt so far.
    if (!windowsToRestore_.empty()) sessionSavesHeld_ = WorkspaceController::holdSessionSaves();
    auto controller = newWorkspaceWindow();
    controller->restoreWindow(front, {});
    restoredFront_ = controller;
    return controller;
}

void QuenmarApplication::restoreOtherWindowsLater() {
    if (windowsToRestore_.empty()) {
        traceLaunchEvent("session-restored");
        return;
    }
    // Below drawing and input: the front window paints first and stays responsive, one window per turn.
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer self) {
            static_cast<QuenmarApplication*>(self)->restoreNextWindow();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void QuenmarApplication::restoreNextWindow() {
    if (windowsToRestore_.empty()) return;
    const MainLoopSection section("window-restore");
    const auto record = std::move(windowsToRestore_.front());
    windowsToRestore_.erase(windowsToRestore_.begin());
    auto controller = newWorkspaceWindow();
    controller->showWindow();
    controller->restoreWindow(record, {});
    if (!windowsToRestore_.empty()) {
        restoreOtherWindowsLater();
        return;
    }
    // All back: the window that was in front is in front again, and the session is saved whole.
    if (auto front = restoredFront_.lock(); front && front->isWindowLoaded() && front->window().get_visible()) front->showWindow();
    sessionSavesHeld_.reset();
    WorkspaceController::scheduleSessionSave();
    traceLaunchEvent("session-restored");
}

void QuenmarApplication::reopenLastClosedTab() {
    if (generatedApp_) return;
    RecentlyClosed::shared().reopenLast(WorkspaceController::recentlyClosedWindows());
    // The reopen item names the next entry now.
    NotificationCenter::defaultCenter().post(kRecentlyClosedDidChange);
}

}  // namespace quenmar
