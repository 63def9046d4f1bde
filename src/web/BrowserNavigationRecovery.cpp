/*
 * A failed load becomes a pending request here, and a scheduled task later hands it to the retry
 * closure. beginNavigation remembers the request, recordFailure decides whether its error looks
 * like a lost connection, and scheduleRetry posts the task if the tab is visible and the monitor
 * reports online. Before calling retry the task notes the request as expected, so the
 * beginNavigation that follows keeps the attempt count instead of starting a new series.
 * Visibility and network changes cancel the task and arm it again.
 */
#include "web/BrowserNavigationRecovery.h"

#include <algorithm>
#include <cctype>

namespace quenmar {
namespace {
std::string upper(std::string text) {
    // std::toupper is undefined for negative values, so the char goes through unsigned char first.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool sameTarget(const UrlRequest& a, const UrlRequest& b) {
    return a.url == b.url && upper(a.effectiveMethod()) == upper(b.effectiveMethod());
}

// Form submissions, requests with a body and methods other than GET and HEAD are left out because
// sending them again could repeat an action on the server.
bool isRepeatable(const UrlRequest& request, bool isFormSubmission) {
    if (isFormSubmission || request.hasBody || !request.url || !request.url->isWeb()) return false;
    const auto method = upper(request.effectiveMethod());
    return method == "GET" || method == "HEAD";
}
}  // namespace

BrowserNavigationRecovery::BrowserNavigationRecovery(BrowserNetworkMonitor& network, std::vector<double> retryDelays, Scheduler& scheduler)
    : network_(network), retryDelays_(std::move(retryDelays)), scheduler_(scheduler) {
    observer_ = network_.addObserver(anchor_.ref().bind([](BrowserNavigationRecovery& self, bool isOnline) { self.networkDidChange(isOnline); }));
}

BrowserNavigationRecovery::~BrowserNavigationRecovery() { cancelScheduledRetry(); }

void BrowserNavigationRecovery::setVisible(bool visible) {
    // A repeated call with the same value must not restart a countdown that is already running.
    if (visible == isVisible_) return;
    isVisible_ = visible;
    cancelScheduledRetry();
    if (visible) scheduleRetry();
}

void BrowserNavigationRecovery::reset() {
    resetKeepingAutomaticFlag();
    isAutomaticNavigation_ = false;
}

void BrowserNavigationRecovery::resetKeepingAutomaticFlag() {
    cancelScheduledRetry();
    request_.reset();
    pendingRequest_.reset();
    expectedRetryRequest_.reset();
    attempt_ = 0;
    experiencedOffline_ = false;
}

void BrowserNavigationRecovery::cancelScheduledRetry() {
    // The new generation also disarms a task that the scheduler may already be about to run; the
    // task compares its captured number first.
    ++generation_;
    if (scheduledRetry_ != 0) scheduler_.cancel(scheduledRetry_);
    scheduledRetry_ = 0;
}

void BrowserNavigationRecovery::beginNavigation(const UrlRequest& request, bool isFormSubmission) {
    const bool isExpectedRetry = expectedRetryRequest_ && sameTarget(*expectedRetryRequest_, request) && !isFormSubmission;
    isAutomaticNavigation_ = isExpectedRetry;
    // Copied before the reset below, since the stored request is needed again further down.
    const auto expected = expectedRetryRequest_;
    cancelScheduledRetry();
    pendingRequest_.reset();
    expectedRetryRequest_.reset();
    if (!isExpectedRetry) {
        attempt_ = 0;
        experiencedOffline_ = isKnownOffline();
    }
    if (isRepeatable(request, isFormSubmission)) {
        // A retry keeps the original request, because sameTarget compared just URL and method and
        // the reported one may differ elsewhere.
        request_ = isExpectedRetry ? *expected : request;
    } else {
        request_.reset();
    }
}

void BrowserNavigationRecovery::recordFailure(const NavigationError& error) {
    cancelScheduledRetry();
    if (!error.isURLError() || !request_) {
        resetKeepingAutomaticFlag();
        return;
    }
    bool offline = error.code == url_error::notConnectedToInternet || error.code == url_error::networkConnectionLost;
    if (!offline) {
        // These errors also occur while online, so they count only if the machine is offline now
        // or was during this series. An unknown network state does not count as offline.
        const bool mayBeOffline = error.code == url_error::cannotFindHost || error.code == url_error::dnsLookupFailed ||
                                  error.code == url_error::cannotConnectToHost || error.code == url_error::timedOut;
        offline = mayBeOffline && (experiencedOffline_ || isKnownOffline());
    }
    if (!offline) {
        resetKeepingAutomaticFlag();
        return;
    }
    // Stays pending even when nothing can be scheduled yet; setVisible or networkDidChange picks
    // it up later.
    pendingRequest_ = request_;
    experiencedOffline_ = true;
    scheduleRetry();
}

void BrowserNavigationRecovery::scheduleRetry() {
    if (!isVisible_ || !isKnownOnline() || !pendingRequest_ || retryDelays_.empty()) return;
    // The last delay repeats once the list is used up: with the seven standard delays, attempt 0
    // waits 1, attempt 3 waits 60, and attempt 9 is held at index 6, which is 1800.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(attempt_), retryDelays_.size() - 1);
    const double delay = retryDelays_[index];
    const auto generation = generation_;
    const auto request = *pendingRequest_;
    if (scheduledRetry_ != 0) scheduler_.cancel(scheduledRetry_);
    scheduledRetry_ = scheduler_.postAfter(delay, anchor_.ref().bind([generation, request](BrowserNavigationRecovery& recovery) {
        if (recovery.generation_ != generation) return;
        recovery.scheduledRetry_ = 0;
        if (!recovery.isVisible_ || !recovery.isKnownOnline() || !recovery.pendingRequest_) return;
        ++recovery.attempt_;
        recovery.pendingRequest_.reset();
        recovery.expectedRetryRequest_ = request;
        recovery.isAutomaticNavigation_ = true;
        // Called last, so a beginNavigation made from inside it already finds the expected
        // request.
        if (recovery.retry) recovery.retry(request);
    }));
}

void BrowserNavigationRecovery::networkDidChange(bool isOnline) {
    cancelScheduledRetry();
    // A changed connection starts again from the shortest delay.
    attempt_ = 0;
    if (!isOnline) experiencedOffline_ = true;
    else scheduleRetry();
}

}  // namespace quenmar
