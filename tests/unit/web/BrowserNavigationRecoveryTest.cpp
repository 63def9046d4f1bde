/*
 * Drives the automatic reload of pages that failed to load, on a manually advanced clock. The
 * tests report network changes, navigations and failures to the recovery object, move the
 * scheduler forward and look at when the retry callback fired. That callback begins the navigation
 * again at once, so a retry followed by a recorded failure makes one round of a series. A
 * navigation begun by a test body stands for the user's and starts afresh. The last test checks
 * the network monitor alone.
 */
#include "web/BrowserNavigationRecovery.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

class RecoveryTest : public ::testing::Test {
protected:
    RecoveryTest() {
        // The nested call passes the same arguments a user's navigation could, so recovery must
        // recognise its own reload by itself; isAutomaticNavigation() shows whether it did.
        recovery.retry = [this](const UrlRequest& request) {
            retries.push_back(scheduler.now());
            // The web view starts the reload, which arrives as a navigation again.
            recovery.beginNavigation(request, false);
        };
    }

    UrlRequest page(const std::string& url = "https://example.com/page", const std::string& method = "GET") {
        return UrlRequest{Url::parse(url), method};
    }
    static NavigationError urlError(int code) { return {kURLErrorDomain, code, "failed"}; }
    double secondsSinceStart(Date date) const { return std::chrono::duration<double>(date - start).count(); }

    // Declaration order matters: start reads the scheduler, and recovery takes both network and
    // scheduler, so those must be built before it and destroyed after it.
    ManualScheduler scheduler;
    Date start = scheduler.now();
    BrowserNetworkMonitor network{false};
    BrowserNavigationRecovery recovery{network, BrowserNavigationRecovery::standardRetryDelays(), scheduler};
    std::vector<Date> retries;
};

TEST_F(RecoveryTest, SuccessiveFailuresWaitLongerEachTime) {
    network.update(true);
    recovery.beginNavigation(page(), false);
    recovery.recordFailure(urlError(url_error::notConnectedToInternet));
    // A failure recorded at 3600 s with the second delay of 5 s is retried at 3605 s, and 3605 -
    // 3600 * 1 gives 5. Nine rounds run past the end of the distinct delays, which shows that the
    // last one, 1800 s, repeats.
    for (int i = 0; i < 9; ++i) {
        scheduler.advance(3600);
        ASSERT_EQ(retries.size(), static_cast<std::size_t>(i + 1));
        EXPECT_TRUE(recovery.isAutomaticNavigation());
        recovery.recordFailure(urlError(url_error::networkConnectionLost));
    }
    // Each round lasts 3600 s and the retry falls at its delay into the round.
    std::vector<double> expected = {1, 5, 30, 60, 300, 600, 1800, 1800, 1800};
    for (std::size_t i = 0; i < retries.size(); ++i) EXPECT_DOUBLE_EQ(secondsSinceStart(retries[i]) - 3600.0 * i, expected[i]) << i;
}

TEST_F(RecoveryTest, OnlyRepeatableRequestsAreRetried) {
    network.update(true);
    struct Case {
        UrlRequest request;
        bool formSubmission;
        bool retried;
    } cases[] = {
        {page("https://example.com/", "POST"), false, false},
        {page("https://example.com/", "GET"), true, false},
        {UrlRequest{Url::parse("https://example.com/"), "GET", true}, false, false},
        {page("file:///tmp/page.html"), false, false},
        {page("https://example.com/", "head"), false, true},
    };
    // The error is one that counts without an offline spell, so the request alone decides. The
    // lower-case "head" shows that the method is compared without regard to case.
    for (const auto& c : cases) {
        recovery.reset();
        recovery.beginNavigation(c.request, c.formSubmission);
        recovery.recordFailure(urlError(url_error::notConnectedToInternet));
        EXPECT_EQ(recovery.pendingRequest().has_value(), c.retried) << c.request.url->str() << " " << c.request.method;
    }
}

TEST_F(RecoveryTest, AmbiguousFailuresCountOnlyAfterBeingOffline) {
    network.update(true);
    recovery.beginNavigation(page(), false);
    recovery.recordFailure(urlError(url_error::timedOut));
    EXPECT_FALSE(recovery.pendingRequest());

    network.update(false);
    network.update(true);
    recovery.beginNavigation(page(), false);
    recovery.recordFailure(urlError(url_error::timedOut));
    EXPECT_FALSE(recovery.pendingRequest()) << "a new user navigation forgets the earlier offline spell";

    // Here the connection drops after the navigation began, so the spell belongs to it and an
    // ambiguous error is enough. Swapping these two calls would give the previous case again.
    recovery.beginNavigation(page(), false);
    network.update(false);
    recovery.recordFailure(urlError(url_error::cannotFindHost));
    EXPECT_TRUE(recovery.pendingRequest());
}

TEST_F(RecoveryTest, WaitsForFirstReportAndRestartsSeriesWhenConnectionReturns) {
    recovery.beginNavigation(page(), false);
    recovery.recordFailure(urlError(url_error::notConnectedToInternet));
    scheduler.advance(10);
    EXPECT_TRUE(retries.empty()) << "no retry before the monitor's first report";
    // The delay starts with this report, not with the failure 10 s earlier: one more second is
    // needed before the retry.
    network.update(true);
    scheduler.advance(1);
    ASSERT_EQ(retries.size(), 1u);
    recovery.recordFailure(urlError(url_error::notConnectedToInternet));
    // The second failure would have waited 5 s. Going offline and back sets the attempt to 0, so
    // the first delay of 1 s applies again.
    network.update(false);
    network.update(true);
    EXPECT_EQ(recovery.attempt(), 0);
    scheduler.advance(1);
    EXPECT_EQ(retries.size(), 2u);
}

TEST_F(RecoveryTest, HiddenTabsWaitAndStaleRetriesDoNothing) {
    network.update(true);
    recovery.beginNavigation(page(), false);
    recovery.recordFailure(urlError(url_error::notConnectedToInternet));
    // Hiding comes before the 1 s delay is over. The 100 s spent hidden trigger nothing, and the
    // retry follows 1 s after the tab is shown.
    recovery.setVisible(false);
    scheduler.advance(100);
    EXPECT_TRUE(retries.empty());
    recovery.setVisible(true);
    scheduler.advance(1);
    EXPECT_EQ(retries.size(), 1u);

    recovery.recordFailure(urlError(url_error::notConnectedToInternet));
    recovery.beginNavigation(page("https://other.example/"), false);  // the user typed a new address
    scheduler.advance(3600);
    EXPECT_EQ(retries.size(), 1u);
}

// The series is already one retry old here, so an attempt of 0 means it was reset and not merely
// never counted.
TEST_F(RecoveryTest, ErrorsOutsideTheUrlDomainEndTheSeries) {
    network.update(true);
    recovery.beginNavigation(page(), false);
    recovery.recordFailure(urlError(url_error::notConnectedToInternet));
    scheduler.advance(1);
    recovery.recordFailure(NavigationError{"WebKitErrorDomain", 102, "Frame load interrupted"});
    EXPECT_FALSE(recovery.pendingRequest());
    EXPECT_TRUE(recovery.isAutomaticNavigation()) << "the flag survives so the error view is kept";
    EXPECT_EQ(recovery.attempt(), 0);
}

TEST(BrowserNetworkMonitor, NotifiesOnlyOnChange) {
    BrowserNetworkMonitor monitor(false);
    std::vector<bool> seen;
    auto token = monitor.addObserver([&](bool online) { seen.push_back(online); });
    monitor.update(true);
    monitor.update(true);
    monitor.update(false);
    // Dropping the token ends the observation, so the change back to true goes unseen.
    token.reset();
    monitor.update(true);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quenmar
