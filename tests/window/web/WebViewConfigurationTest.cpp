// What every page web view is built with, and clearing a site's data.
#include <gtest/gtest.h>

#include "web/gtk/WebViewConfiguration.h"
#include "foundation/RenderNode.h"
#include "support/LoopbackServer.h"
#include "window/web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// Opens pages from a loopback server in real workspace windows and checks what their web views do
// with the configuration they were built with: the user agent they report, the GL policy in their
// settings and the cookies left after clearing. Routes are set before a page is opened, and
// scripts run once waitForLoad has seen the page.
TEST(WebViewConfigurationTest, PagesSeeOurUserAgentAndLoopbackLinksAreRewritten) {
    LoopbackServer server;
    std::string target = "http://0.0.0.0:" + std::to_string(server.port()) + "/landed?x=1";
    server.route("/agent", {200, "text/html", "<title>Agent</title><a id='zero' href='" + target + "'>zero</a>"});
    server.route("/landed", {200, "text/html", "<title>Landed</title>"});
    TestWindows windows;
    auto& window = windows.make();
    auto& tab = *window.selectedTab();
    window.open(server.url("/agent"));
    ASSERT_TRUE(waitForLoad(tab, server.url("/agent")));
    auto agent = evaluate(tab.webView().view(), "navigator.userAgent");
    ASSERT_TRUE(agent.has_value());
    EXPECT_EQ(*agent, browserUserAgent());
    EXPECT_NE(agent->find("AppleWebKit/605.1.15"), std::string::npos);
    // The last match must start exactly one suffix length before the end, so nothing may follow
    // it: in a 100-character agent the 16-character suffix starts at 84.
    EXPECT_EQ(agent->rfind(" Safari/605.1.15"), agent->size() - std::string(" Safari/605.1.15").size());

    evaluate(tab.webView().view(), "document.getElementById('zero').click()");
    EXPECT_TRUE(waitForLoad(tab, server.url("/landed?x=1")));
}

// Without a GPU, GL in a page's process is software rendering that costs each tab tens of megabytes: pages are
// then painted without it. With a GPU the engine keeps compositing with GL.
TEST(WebViewConfigurationTest, PagesUseGLOnlyWithAGPU) {
    LoopbackServer server;
    server.route("/page", HttpResponse::page("Page"));
    TestWindows windows;
    auto& window = windows.make();
    auto& tab = *window.selectedTab();
    window.open(server.url("/page"));
    ASSERT_TRUE(waitForLoad(tab, server.url("/page")));
    const auto policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(tab.webView().view()));
    // Comparing two truth values checks both directions: NEVER is required without a render node
    // and refused with one.
    EXPECT_EQ(policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, !hasRenderNode());
}

TEST(WebViewConfigurationTest, ClearingWebsiteDataRemovesTheSitesCookies) {
    LoopbackServer server;
    server.route("/cookie", {200, "text/html", "<title>Cookie</title>"});
    TestWindows windows;
    auto& window = windows.make();
    auto& tab = *window.selectedTab();
    window.open(server.url("/cookie"));
    ASSERT_TRUE(waitForLoad(tab, server.url("/cookie")));
    auto* view = tab.webView().view();
    evaluate(view, "document.cookie = 'crumb=1; max-age=3600'; true");
    ASSERT_EQ(evaluate(view, "String(document.cookie.includes('crumb=1'))"), "true");
    bool done = false;
    tab.browser().clearWebsiteData(false, std::nullopt, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(waitForLoad(tab, server.url("/cookie")));
    // A script that gives no result does not equal "false", so it is simply tried again until the
    // wait runs out.
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, "String(document.cookie.includes('crumb'))") == "false"; }));
}

}  // namespace
}  // namespace quenmar::test
