/*
 * Publishes a ready update through the shared status: the updater posts to the main scheduler, and
 * the status stores the values before notifying its observers.
 */
#include "base/AppUpdater.h"

#include "foundation/NotificationCenter.h"

namespace quenmar {

AppUpdateStatus& AppUpdateStatus::shared() {
    static AppUpdateStatus status;
    return status;
}

void AppUpdateStatus::update(std::optional<std::string> readyVersion, std::function<void()> installHandler) {
    readyVersion_ = std::move(readyVersion);
    installHandler_ = std::move(installHandler);
    NotificationCenter::defaultCenter().post(kQuenmarUpdateStatusDidChange, this);
}

AppUpdater::AppUpdater(Scheduler& mainScheduler, AppUpdateStatus& status) : mainScheduler_(mainScheduler), status_(status) {}

bool AppUpdater::willInstallUpdateOnQuit(const std::string& displayVersion, std::function<void()> immediateInstallation) {
    auto* status = &status_;
    // Captures the status, not the updater, so the status must outlive the posted task.
    mainScheduler_.post([status, displayVersion, install = std::move(immediateInstallation)]() mutable {
        // The stored handler is callable even when no installation was passed.
        status->update(displayVersion, [install] {
            if (install) install();
        });
    });
    return true;
}

}  // namespace quenmar
