/*
 * GIO's change signal and one posted first read both end in update(), which stores the state and
 * passes changes on to the observers. Tokens reach the monitor through a weak reference, so they
 * may outlive it.
 */
#include "web/BrowserNetworkMonitor.h"

#include <gio/gio.h>

#include <vector>

#include "foundation/Scheduler.h"

namespace quenmar {

BrowserNetworkMonitor::Token& BrowserNetworkMonitor::Token::operator=(Token&& other) noexcept {
    // Without this check a self-move would reset the token and drop its own observation.
    if (this != &other) {
        reset();
        monitor_ = std::move(other.monitor_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void BrowserNetworkMonitor::Token::reset() {
    // Id 0 marks an empty token; real ids start at 1.
    if (id_ != 0) {
        if (auto* monitor = monitor_.get()) monitor->observers_.erase(id_);
    }
    id_ = 0;
    monitor_ = {};
}

struct BrowserNetworkMonitor::SystemWatch {
    GNetworkMonitor* monitor = nullptr;  // the process's default monitor, not owned
    gulong handler = 0;
    TaskId firstReport = 0;

    static bool available(GNetworkMonitor* monitor) { return g_network_monitor_get_network_available(monitor); }
    // The owner is a raw pointer, which is why the destructor must disconnect the handler.
    static void changed(GNetworkMonitor* monitor, gboolean, gpointer owner) {
        static_cast<BrowserNetworkMonitor*>(owner)->update(available(monitor));
    }
};

BrowserNetworkMonitor::BrowserNetworkMonitor(bool startsMonitoring) {
    if (!startsMonitoring) return;
    watch_ = std::make_unique<SystemWatch>();
    watch_->monitor = g_network_monitor_get_default();
    watch_->handler = g_signal_connect(watch_->monitor, "network-changed", G_CALLBACK(SystemWatch::changed), this);
    // The first report arrives like later ones: on the main loop, after whoever made the monitor has set up.
    watch_->firstReport = MainLoopScheduler::shared().post(anchor_.ref().bind([](BrowserNetworkMonitor& self) {
        // Cleared first, so the destructor does not cancel a task that has already run.
        self.watch_->firstReport = 0;
        self.update(SystemWatch::available(self.watch_->monitor));
    }));
}

BrowserNetworkMonitor::~BrowserNetworkMonitor() {
    if (watch_) {
        if (watch_->handler) g_signal_handler_disconnect(watch_->monitor, watch_->handler);
        if (watch_->firstReport) MainLoopScheduler::shared().cancel(watch_->firstReport);
    }
}

BrowserNetworkMonitor& BrowserNetworkMonitor::shared() {
    static BrowserNetworkMonitor monitor(true);
    return monitor;
}

void BrowserNetworkMonitor::update(bool isOnline) {
    if (isOnline_ && *isOnline_ == isOnline) return;
    // Stored before the observers run, because they may read isOnline() in their callback, as
    // BrowserNavigationRecovery does.
    isOnline_ = isOnline;
    std::vector<std::uint64_t> ids;
    // Observers may add or remove entries while being called, so the loop walks a copy of the ids:
    // removed ones are skipped, and new ones wait for the next change.
    for (const auto& [id, observer] : observers_) ids.push_back(id);
    for (auto id : ids) {
        auto it = observers_.find(id);
        if (it != observers_.end()) {
            auto observer = it->second;  // the observer may remove itself
            observer(isOnline);
        }
    }
}

// The observer is not told the current state; a caller that needs it reads isOnline().
BrowserNetworkMonitor::Token BrowserNetworkMonitor::addObserver(Observer observer) {
    const auto id = nextId_++;
    observers_.emplace(id, std::move(observer));
    return Token(anchor_.ref(), id);
}

}  // namespace quenmar
