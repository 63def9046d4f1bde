// A generated app hands addresses to the browser instead of showing them itself.
#include <gtest/gtest.h>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

namespace quenmar {
namespace {
using test::HttpResponse;
constexpr auto page = &HttpResponse::page;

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
