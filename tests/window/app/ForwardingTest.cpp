// A generated app hands addresses to the browser instead of showing them itself.
#include <gtest/gtest.h>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

namespace quenmar {
namespace {
using test::HttpResponse;

HttpResponse page(const std::string& title) { return {200, "text/html", "<html><head><title>" + title + "</title></head></html>"}; }

TEST(Forwarding, AddressGivenToAnAppOpensInTheRunningBrowser) {
    test::LoopbackServer server;
    server.route("/first", page("Browser Page"));
    server.route("/forwarded", page("Forwarded Page"));
    test::ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/first")});
    ASSERT_TRUE(harness.waitForWindowTitle("Browser Page", 30)) << harness.output(browser);

    const auto app = harness.copyBundle("Mail.app");
    const pid_t appProcess = harness.launch({server.url("/forwarded")}, app);
    EXPECT_TRUE(server.waitForRequest("/forwarded", 30)) << harness.output(appProcess);
    EXPECT_TRUE(harness.waitForWindowTitle("Forwarded Page", 20));
    EXPECT_EQ(server.requestsFor("/forwarded").size(), 1u) << "the app does not load it itself";
    harness.terminate(appProcess);
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST(Forwarding, WithoutABrowserTheAppSaysSo) {
    test::LoopbackServer server;
    server.route("/lonely", page("Lonely Page"));
    test::ProgramHarness harness;
    const auto app = harness.copyBundle("Mail.app");
    const pid_t appProcess = harness.launch({server.url("/lonely")}, app);
    EXPECT_TRUE(harness.waitForWindowTitle("Quenmar is needed to open this link", 30)) << harness.output(appProcess);
    harness.screenshot("forwarding-no-browser");
    EXPECT_TRUE(server.requestsFor("/lonely").empty());
    harness.terminate(appProcess);
}

}  // namespace
}  // namespace quenmar
