#pragma once
// The program's side of software updates. There is no update framework on this system, so the updater
// keeps its operations and callbacks but never checks, downloads or installs anything itself.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Scheduler.h"

namespace quenmar {

inline constexpr const char* kQuenmarUpdateStatusDidChange = "QuenmarUpdateStatusDidChange";

// The one record of an update that is ready to be installed; browser windows observe it to offer it.
class AppUpdateStatus {
public:
    static AppUpdateStatus& shared();

    const std::optional<std::string>& readyVersion() const { return readyVersion_; }
    // Installs the ready update at once; empty until an update is ready.
    const std::function<void()>& installHandler() const { return installHandler_; }

    // Replaces both values, then posts "QuenmarUpdateStatusDidChange" with the status as object.
    void update(std::optional<std::string> readyVersion, std::function<void()> installHandler);

private:
    std::optional<std::string> readyVersion_;
    std::function<void()> installHandler_;
};

class AppUpdater {
public:
    explicit AppUpdater(Scheduler& mainScheduler = MainLoopScheduler::shared(), AppUpdateStatus& status = AppUpdateStatus::shared());

    // Launch configuration of the browser: recorded, with no effect here.
    void setAutomaticallyChecksForUpdates(bool value) { automaticallyChecks_ = value; }
    void setAutomaticallyDownloadsUpdates(bool value) { automaticallyDownloads_ = value; }
    void setUpdateCheckInterval(double seconds) { checkInterval_ = seconds; }
    void start() { started_ = true; }
    void checkForUpdatesInBackground() {}
    // The manual check of the check-for-updates menu item.
    void checkForUpdates() {}

    bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
    bool automaticallyDownloadsUpdates() const { return automaticallyDownloads_; }
    double updateCheckInterval() const { return checkInterval_; }
    bool isStarted() const { return started_; }

    // Callbacks an update framework would make.
    bool mayPerformUpdateCheck() const { return true; }
    // Hands the ready version and an installer that runs the immediate installation to the status, on the
    // main loop; answers that the program offers the installation itself.
    bool willInstallUpdateOnQuit(const std::string& displayVersion, std::function<void()> immediateInstallation);

private:
    Scheduler& mainScheduler_;
    AppUpdateStatus& status_;
    bool automaticallyChecks_ = false;
    bool automaticallyDownloads_ = false;
    double checkInterval_ = 0;
    bool started_ = false;
};

}  // namespace quenmar
