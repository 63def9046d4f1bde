/*
 * Keeps one debounced save of the browser session for the whole process. Requests go to a shared
 * scheduler that calls writeSession when the save is due; that takes the session from makeSession
 * and hands it to saveBrowserSession. The session holds the open browser windows, or the last one
 * closed when none is open. Once end has run, requests and immediate saves do nothing.
 */
#include "workspace/gtk/SessionSaves.h"

#include <algorithm>

#include "base/LaunchMode.h"
#include "data/SystemService.h"
#include "foundation/Logger.h"
#include "workspace/WorkspaceSessionRecords.h"
#include "workspace/gtk/OpenWorkspaces.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {

void writeSession();

SessionSaveScheduler& saver() {
    static SessionSaveScheduler scheduler(MainLoopScheduler::shared(), writeSession);
    return scheduler;
}

bool savesEnded = false;
// The record of the last browser window, closed while no other one was open.
std::optional<BrowserSessionWindow> lastClosedWindow;

void writeSession() {
    auto folder = SystemService::dataDirectory("Data");
    if (!folder) return;  // a pending save stays pending
    // This write covers whatever was pending, so the timer need not fire again for it.
    saver().cancel();
    saveBrowserSession(*folder, SessionSaves::makeSession(), [](const Error& error) {
        Logger::error("Unable to save the browser session: " + error.message, "saveSessionNow()", __LINE__);
    });
}

}  // namespace

void SessionSaves::request() {
    if (savesEnded || isGeneratedApp()) return;
    saver().request();
}

void SessionSaves::saveNow() {
    if (savesEnded || isGeneratedApp()) return;
    saver().saveNow();
}

void SessionSaves::end() {
    // The flag below only turns away new calls and writeSession does not check it, so a save
    // already waiting has to be cancelled here.
    saver().cancel();
    savesEnded = true;
}

std::shared_ptr<void> SessionSaves::hold() { return std::make_shared<SessionSaveScheduler::Suspension>(saver()); }

void SessionSaves::lastWindowClosing(std::optional<BrowserSessionWindow> record) { lastClosedWindow = std::move(record); }

BrowserSession SessionSaves::makeSession() {
    const auto windows = workspace_windows::open();
    BrowserSession session{{}, BrowserSession::currentVersion};
    const bool browserWindowOpen =
        std::any_of(windows.begin(), windows.end(), [](const auto& window) { return !window->isApp() && !window->isPopup(); });
    if (!browserWindowOpen) {
        if (lastClosedWindow) session.windows.push_back(*lastClosedWindow);
        return session;
    }
    // With a browser window open again the remembered record is stale; it must not come back as
    // the session later.
    lastClosedWindow.reset();
    // The order is a list of indexes into windows, and a window that gives no record is left out.
    for (auto index : sessionWindowOrder(windows.size(), workspace_windows::frontToBack(windows)))
        if (auto record = windows[index]->session().sessionWindow()) session.windows.push_back(std::move(*record));
    return session;
}

}  // namespace quenmar
