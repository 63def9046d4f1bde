// The load-error classification and certificate exceptions against real failures on 127.0.0.1.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "web/BrowserCertificateExceptions.h"
#include "support/LoopbackServer.h"
#include "window/web/SelfSignedCertificate.h"
#include "window/web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// Gives each test a fresh window and a helper that loads an address meant to fail.
class LoadErrorTest : public ::testing::Test {
protected:
    void SetUp() override { window = &windows.make(); }

    // Loads the address and returns the tab's error, or null when it has none. The pointer leads
    // into the tab's own loadError, so it must be read before the next load replaces or clears it;
    // the tests finish with each result first.
    const PageLoadError* loadExpectingFailure(WorkspaceTab& tab, const std::string& url) {
        tab.browser().load(url);
        // The error of the previous load stays until this one starts, so wait for one naming this address.
        waitUntil([&] {
            return tab.loadError.has_value() && tab.loadError->failingURL == url && isIdle(tab.webView().view());
        });
        return tab.loadError ? &*tab.loadError : nullptr;
    }

    TestWindows windows;
    WorkspaceController* window = nullptr;
};

// Runs four failures one after the other in the same tab: a closed port, an unknown host, a
// restricted port and a broken connection. Each must replace the error of the one before.
TEST_F(LoadErrorTest, NetworkFailuresGetTheirCodes) {
    auto& tab = *window->selectedTab();
    auto* refused = loadExpectingFailure(tab, "http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->code, url_error::cannotConnectToHost) << refused->domain << " " << refused->localizedDescription;

    // The top-level domain .invalid is reserved and does not resolve, so the result does not
    // depend on the network.
    auto* unknownHost = loadExpectingFailure(tab, "http://no-such-host.invalid/");
    ASSERT_NE(unknownHost, nullptr);
    EXPECT_EQ(unknownHost->code, url_error::cannotFindHost) << unknownHost->localizedDescription;
    EXPECT_EQ(tab.browser().failedNavigationURL(), "http://no-such-host.invalid/");
    // No page arrived to supply a title, so the tab shows the host.
    EXPECT_EQ(tab.title(), "no-such-host.invalid");

    // The engine itself would show a blank page for a port of another protocol.
    auto* restricted = loadExpectingFailure(tab, "http://127.0.0.1:25/");
    ASSERT_NE(restricted, nullptr);
    // This error comes from WebKit's domain, not the URL errors' one, so domain and code are
    // compared together.
    EXPECT_TRUE(restricted->is(error_domain::webKit, webkit_error::cannotUseRestrictedPort)) << restricted->domain;
    EXPECT_EQ(tab.browser().failedNavigationURL(), "http://127.0.0.1:25/");
    EXPECT_NE(tab.loadErrorView, nullptr);

    LoopbackServer server;
    HttpResponse cut{200, "text/html", "<html><body>" + std::string(200000, 'x') + "</body></html>"};
    // The body is over 200000 bytes and the server closes after 1000, so the load fails after the
    // response has begun.
    cut.closeAfterBytes = 1000;
    server.route("/cut", cut);
    auto* lost = loadExpectingFailure(tab, server.url("/cut"));
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->code, url_error::networkConnectionLost) << lost->domain << " " << lost->localizedDescription;
}

// Follows one certificate exception through its life: refused, accepted, stored, used by a new
// session and removed. The steps depend on each other, and the exception belongs to a host and
// port, so the same server is used throughout.
TEST_F(LoadErrorTest, SelfSignedCertificateFailsAndCanBeAcceptedAndRemoved) {
    SelfSignedCertificate certificate;
    ASSERT_EQ(certificate.digest.size(), 64u);
    LoopbackServer server(certificate.certificate(), certificate.key());
    server.route("/secure", {200, "text/html", "<title>Secure</title>secure page"});
    auto& tab = *window->selectedTab();

    auto* error = loadExpectingFailure(tab, server.url("/secure"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, url_error::serverCertificateUntrusted);
    auto* offered = tab.browser().unacceptedCertificate(*error);
    ASSERT_NE(offered, nullptr);

    // "Visit Website" in the confirmation.
    scriptedDialogs().answerAlert(0);
    // The answer is queued beforehand because the confirmation asks through the scripted dialogs;
    // answer 0 accepts.
    tab.browser().confirmCertificateException(offered);
    // The address may already match after the failed load, so the cleared error is what shows that
    // the retry succeeded.
    ASSERT_TRUE(waitUntil([&] { return tab.webView().uri() == server.url("/secure") && isIdle(tab.webView().view()) && !tab.loadError; }));
    EXPECT_EQ(evaluate(tab.webView().view(), "document.title"), "Secure");
    auto stored = BrowserSettings::shared().storage().string(kCertificateExceptionsKey);
    ASSERT_TRUE(stored.has_value());
    auto document = nlohmann::json::parse(*stored);
    // Exceptions are stored as a JSON object from "host:port" to the certificate's digest.
    EXPECT_EQ(document["127.0.0.1:" + std::to_string(server.port())], certificate.digest);

    // As after a restart: a session that never saw the certificate takes it from the stored exception.
    auto fresh = isolatedNetworkSession("00000000-0000-4000-8000-" + std::to_string(100000000000 + server.port()));
    auto& restarted = window->makeTab(makeWebViewConfiguration(fresh));
    restarted.browser().load(server.url("/secure"));
    ASSERT_TRUE(waitUntil([&] { return isIdle(restarted.webView().view()) && restarted.webView().uri() == server.url("/secure"); }));
    EXPECT_FALSE(restarted.loadError.has_value());
    EXPECT_EQ(evaluate(restarted.webView().view(), "document.title"), "Secure");

    // Removing it takes effect at once, although the engine keeps its allowance.
    BrowserCertificateExceptions(BrowserSettings::shared().storage()).removeException("127.0.0.1:" + std::to_string(server.port()));
    // The same tab showed this page a moment ago, so the refusal must come from the removed
    // exception, not from a new session.
    auto* refused = loadExpectingFailure(tab, server.url("/secure"));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->code, url_error::serverCertificateUntrusted);
}

}  // namespace
}  // namespace quenmar::test
