#include "workspace/gtk/SessionSaves.h"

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

void writeSession() {
    auto folder = SystemService::dataDirectory("Data");
    if (!folder) return;  // a pending save stays pending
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
    saver().cancel();
    savesEnded = true;
}

std::shared_ptr<void> SessionSaves::hold() { return std::make_shared<SessionSaveScheduler::Suspension>(saver()); }

BrowserSession SessionSaves::makeSession() {
    const auto windows = workspace_windows::open();
    BrowserSession session{{}, BrowserSession::currentVersion};
    for (auto index : sessionWindowOrder(windows.size(), workspace_windows::frontToBack(windows)))
        if (auto record = windows[index]->session().sessionWindow()) session.windows.push_back(std::move(*record));
    return session;
}

}  // namespace quenmar
