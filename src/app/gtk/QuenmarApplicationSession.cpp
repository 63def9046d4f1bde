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
    if (windowsToRestore_.empty() && !windowBeingRestored_ && pagesToStart_.empty()) {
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

namespace {

// A window is built, given its tabs and its surface, and shown; once every window is shown, each one's
// selected page starts.
constexpr const char* kRestoreStepNames[] = {"window-build", "window-tabs", "window-surface", "window-show", "window-page"};
constexpr int kRestoreShowStep = 3;
constexpr int kRestorePageStep = 4;

// Times one step into its cost, also when the step ends the restore. A traced launch lists every step with
// what it took and how many windows are still to come.
class RestoreStepTimer {
public:
    RestoreStepTimer(gint64& cost, int step, int left) : cost_(cost), step_(step), left_(left), section_(kRestoreStepNames[step]) {}
    ~RestoreStepTimer() {
        cost_ = g_get_monotonic_time() - started_;
        if (!isLaunchTraced()) return;
        char text[96];
        std::snprintf(text, sizeof text, "restore-%s/left-%d/%.1fms", kRestoreStepNames[step_], left_, cost_ / 1e3);
        traceLaunchEvent(text);
    }
    RestoreStepTimer(const RestoreStepTimer&) = delete;
    RestoreStepTimer& operator=(const RestoreStepTimer&) = delete;

private:
    gint64& cost_;
    int step_;
    int left_;
    const MainLoopSection section_;
    const gint64 started_ = g_get_monotonic_time();
};

}  // namespace

// Steps follow each other within one turn while the next one, by what it took last time, fits in the
// turn's budget; then the loop draws and takes input. A step that alone takes longer runs in a turn of its own.
void QuenmarApplication::restoreSteps() {
    constexpr gint64 kTurnBudgetMicroseconds = 30'000;
    const gint64 started = g_get_monotonic_time();
    for (;;) {
        if (!restoreNextStep()) return;
        const int next = windowBeingRestored_ ? windowBeingRestored_->step : windowsToRestore_.empty() ? kRestorePageStep : 0;
        if (g_get_monotonic_time() - started + restoreStepCost_[static_cast<std::size_t>(next)] > kTurnBudgetMicroseconds) break;
    }
    restoreOtherWindowsLater();
}

// Building a window, its tabs, its surface and showing it each take a good part of a frame on a slow machine:
// they are steps of their own, so that a turn can stop between them. The pages wait until every window is
// shown: a page starting makes its process, which holds the main thread, and a loading window draws frame
// after frame, both of which kept the windows still to come waiting.
bool QuenmarApplication::restoreNextStep() {
    if (!windowBeingRestored_) {
        if (windowsToRestore_.empty()) return startNextRestoredPage();
        windowBeingRestored_ = WindowRestore{std::move(windowsToRestore_.front()), nullptr, 0};
        windowsToRestore_.erase(windowsToRestore_.begin());
    }
    auto& restore = *windowBeingRestored_;
    auto* controller = restore.controller.get();
    const bool loaded = controller && controller->isWindowLoaded();
    const int step = std::min(restore.step, kRestoreShowStep);
    const RestoreStepTimer timer(restoreStepCost_[static_cast<std::size_t>(step)], step, static_cast<int>(windowsToRestore_.size()));
    switch (restore.step++) {
    case 0:
        restore.controller = newWorkspaceWindow();
        break;
    case 1:
        if (loaded) controller->restoreWindowWithoutStartingPage(restore.record);
        break;
    case 2:
        if (loaded) gtk_widget_realize(GTK_WIDGET(controller->window().gobj()));
        break;
    default:
        // Behind the front window, which keeps the keyboard: a person may already be typing there.
        if (loaded) showWindowInBackground(GTK_WINDOW(controller->window().gobj()));
        // Each window is shown above the ones before it.
        pagesToStart_.insert(pagesToStart_.begin(), restore.controller);
        windowBeingRestored_.reset();
        break;
    }
    return true;
}

bool QuenmarApplication::startNextRestoredPage() {
    if (pagesToStart_.empty()) return false;
    const auto controller = pagesToStart_.front().lock();
    pagesToStart_.erase(pagesToStart_.begin());
    {
        const RestoreStepTimer timer(restoreStepCost_[kRestorePageStep], kRestorePageStep, static_cast<int>(pagesToStart_.size()));
        // A window closed meanwhile has nothing to start.
        if (controller && controller->isWindowLoaded()) controller->startSelectedPage();
    }
    if (!pagesToStart_.empty()) return true;
    finishSessionRestore();
    return false;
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
