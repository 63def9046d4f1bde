/*
 * The owner supplies the retry closure and reports visibility, navigation starts and failures. A
 * request moves through three slots: remembered while it loads, pending after a connection
 * failure, and expected once it was handed to retry but has not yet come back through
 * beginNavigation.
 */
#pragma once
// Reloads a page by itself once the connection is back, after failures that look like a missing
// connection, with growing pauses, only while its tab is visible and the machine is online.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"
#include "web/BrowserNetworkMonitor.h"
#include "web/NavigationError.h"
#include "web/UrlRequest.h"

namespace quenmar {

class BrowserNavigationRecovery {
public:
    static std::vector<double> standardRetryDelays() { return {1, 5, 30, 60, 300, 600, 1800}; }

    BrowserNavigationRecovery(BrowserNetworkMonitor& network, std::vector<double> retryDelays,
                              Scheduler& scheduler = MainLoopScheduler::shared());
    ~BrowserNavigationRecovery();
    BrowserNavigationRecovery(const BrowserNavigationRecovery&) = delete;
    BrowserNavigationRecovery& operator=(const BrowserNavigationRecovery&) = delete;

    // Reloads a request in the tab's web view.
    std::function<void(const UrlRequest&)> retry;

    bool isVisible() const { return isVisible_; }
    void setVisible(bool visible);

    // Call this for each navigation, retries included, before recording its failure: recordFailure
    // works on the request stored here.
    void beginNavigation(const UrlRequest& request, bool isFormSubmission);
    void recordFailure(const NavigationError& error);
    void reset();
    void cancelScheduledRetry();
    void scheduleRetry();

    const std::optional<UrlRequest>& pendingRequest() const { return pendingRequest_; }
    const std::optional<UrlRequest>& expectedRetryRequest() const { return expectedRetryRequest_; }
    // A task already scheduled is not cancelled, but it finds no pending request and does nothing.
    void clearPendingRequests() {
        pendingRequest_.reset();
        expectedRetryRequest_.reset();
    }
    bool isAutomaticNavigation() const { return isAutomaticNavigation_; }
    int attempt() const { return attempt_; }
    bool experiencedOffline() const { return experiencedOffline_; }

private:
    void networkDidChange(bool isOnline);
    void resetKeepingAutomaticFlag();
    // Before the monitor's first report both this and isKnownOffline are false.
    bool isKnownOnline() const { return network_.isOnline() == std::optional<bool>(true); }
    bool isKnownOffline() const { return network_.isOnline() == std::optional<bool>(false); }

    // Held by reference like the scheduler, so both must outlive this object.
    BrowserNetworkMonitor& network_;
    std::vector<double> retryDelays_;
    Scheduler& scheduler_;
    BrowserNetworkMonitor::Token observer_;
    bool isAutomaticNavigation_ = false;
    bool isVisible_ = true;
    std::optional<UrlRequest> request_;
    std::optional<UrlRequest> pendingRequest_;
    std::optional<UrlRequest> expectedRetryRequest_;
    bool experiencedOffline_ = false;
    // Retries fired in the current series; it selects the delay.
    int attempt_ = 0;
    TaskId scheduledRetry_ = 0;
    std::uint64_t generation_ = 0;
    // Declared last, so it is destroyed before the members that bound closures use.
    WeakAnchor<BrowserNavigationRecovery> anchor_{this};
};

}  // namespace quenmar
