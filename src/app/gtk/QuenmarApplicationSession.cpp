// The browser's saved windows at launch, and reopening what was closed.
#include "app/gtk/QuenmarApplication.h"

#include <algorithm>
#include <cstdio>

#include "data/BrowserSession.h"
#include "data/RecentlyClosed.h"
#include "data/SystemService.h"
#include "foundation/LaunchTrace.h"
#include "foundation/Logger.h"
#include "foundation/MainLoopStallLog.h"
#include "foundation/NotificationCenter.h"
#include "workspace/gtk/WindowShowInBackground.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

std::shared_ptr<WorkspaceController> QuenmarApplication::restoreFrontWindow() {
    auto folder = SystemService::dataDirectory("Data");
    if (!folder) return nullptr;
    auto read = loadBrowserSession(*folder);
    if (!read) {
        // The launch goes on with a new window; the file stays for the next launch to try again.
        Logger::print("Unable to read the browser session; the file is kept as it is: " + read.error().message);
        return nullptr;
    }
    auto& session = *read;
    if (!session || session->windows.empty()) return nullptr;
    // The file lists the windows back to front: the last one was in front and is rebuilt first.
    windowsToRestore_ = std::move(session->windows);
    const auto front = std::move(windowsToRestore_.back());
    windowsToRestore_.pop_back();
    // A save now would keep only the windows rebuilt so far.
    if (!windowsToRestore_.empty()) sessionSavesHeld_ = SessionSaves::hold();
    auto controller = newWorkspaceWindow();
    controller->session().restoreWindow(front, {});
    restoredFront_ = controller;
    return controller;
}

void QuenmarApplication::restoreOtherWindowsLater() {
    if (windowsToRestore_.empty() && !windowBeingRestored_) {
        traceLaunchEvent("session-restored");
        return;
    }
    // After input and drawing, which keep the front window responsive; not at the lowest priority, where a
    // page's own work kept the other windows waiting for seconds. Windows that draw frame after frame (pages
    // loading, spinners) would keep that idle from ever running: past a short wait the turn comes before them
    // once, and they draw again after it.
    constexpr guint kLongestWaitMilliseconds = 100;
    auto run = +[](gpointer self) {
        auto* application = static_cast<QuenmarApplication*>(self);
        application->cancelRestoreTurn();
        application->restoreSteps();
        return G_SOURCE_REMOVE;
    };
    cancelRestoreTurn();
    restoreTurnIdle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run, this, nullptr);
    restoreTurnDeadline_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kLongestWaitMilliseconds, run, this, nullptr);
}

void QuenmarApplication::cancelRestoreTurn() {
    for (auto* source : {&restoreTurnIdle_, &restoreTurnDeadline_}) {
        if (*source) g_source_remove(*source);
        *source = 0;
    }
}

// Steps follow each other within one turn while the next one, by what it took last time, fits in the
// turn's budget; then the loop draws and takes input. A step that alone takes longer runs in a turn of its own.
void QuenmarApplication::restoreSteps() {
    constexpr gint64 kTurnBudgetMicroseconds = 30'000;
    const gint64 started = g_get_monotonic_time();
    for (;;) {
        if (!restoreNextStep()) return;
        const int next = windowBeingRestored_ ? std::min(windowBeingRestored_->step, static_cast<int>(restoreStepCost_.size()) - 1) : 0;
        if (g_get_monotonic_time() - started + restoreStepCost_[static_cast<std::size_t>(next)] > kTurnBudgetMicroseconds) break;
    }
    restoreOtherWindowsLater();
}

// Building a window, its tabs, its page's start, its surface and its first frame each take a good part of a
// frame on a slow machine: they are steps of their own, so that a turn can stop between them.
bool QuenmarApplication::restoreNextStep() {
    static constexpr const char* kStepNames[] = {"window-build", "window-tabs", "window-page", "window-surface", "window-show"};
    constexpr int kLastStep = 4;
    if (!windowBeingRestored_) {
        if (windowsToRestore_.empty()) return false;
        windowBeingRestored_ = WindowRestore{std::move(windowsToRestore_.front()), nullptr, 0};
        windowsToRestore_.erase(windowsToRestore_.begin());
    }
    auto& restore = *windowBeingRestored_;
    auto* controller = restore.controller.get();
    const bool loaded = controller && controller->isWindowLoaded();
    const int step = std::min(restore.step, kLastStep);
    const MainLoopSection section(kStepNames[step]);
    const gint64 stepStarted = g_get_monotonic_time();
    // Also when the step ends the restore. A traced launch lists every step with what it took.
    struct StepTimer {
        gint64& cost;
        gint64 started;
        const char* name;
        int window;
        ~StepTimer() {
            cost = g_get_monotonic_time() - started;
            if (!isLaunchTraced()) return;
            char text[96];
            std::snprintf(text, sizeof text, "restore-%s/left-%d/%.1fms", name, window, cost / 1e3);
            traceLaunchEvent(text);
        }
    } timer{restoreStepCost_[static_cast<std::size_t>(step)], stepStarted, kStepNames[step], static_cast<int>(windowsToRestore_.size())};
    switch (restore.step++) {
    case 0:
        restore.controller = newWorkspaceWindow();
        break;
    case 1:
        if (loaded) controller->restoreWindowWithoutStartingPage(restore.record);
        break;
    case 2:
        if (loaded) controller->startSelectedPage();
        break;
    case 3:
        if (loaded) gtk_widget_realize(GTK_WIDGET(controller->window().gobj()));
        break;
    default:
        // Behind the front window, which keeps the keyboard: a person may already be typing there.
        if (loaded) showWindowInBackground(GTK_WINDOW(controller->window().gobj()));
        windowBeingRestored_.reset();
        if (windowsToRestore_.empty()) {
            finishSessionRestore();
            return false;
        }
        break;
    }
    return true;
}

void QuenmarApplication::finishSessionRestore() {
    // All back: the window that was in front is in front again, and the session is saved whole.
    if (auto front = restoredFront_.lock(); front && front->isWindowLoaded() && front->window().get_visible()) front->showWindow();
    sessionSavesHeld_.reset();
    SessionSaves::request();
    traceLaunchEvent("session-restored");
}

void QuenmarApplication::reopenLastClosedTab() {
    if (generatedApp_) return;
    RecentlyClosed::shared().reopenLast(workspace_windows::recentlyClosedWindows());
    // The reopen item names the next entry now.
    NotificationCenter::defaultCenter().post(kRecentlyClosedDidChange);
}

}  // namespace quenmar
