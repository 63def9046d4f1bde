/*
 * Loads small sign-in pages from a loopback server into a real web view and counts how often the
 * login observer reports one. The fixture attaches the observer before any page loads, and its
 * callback raises a counter that the tests read. Expected reports are awaited with a deadline,
 * while their absence is checked after a fixed time has passed.
 */
#include "web/gtk/BrowserLoginObserver.h"

#include <gtest/gtest.h>

#include "support/LoopbackServer.h"
#include "window/support/GtkTestSupport.h"
#include "window/support/WebViewTestSupport.h"

namespace quenmar {
namespace {
using test::HttpResponse;

const char* kVisibleLogin = R"(<html><body><form><input type="text" autocomplete="username email"><input type="password"></form></body></html>)";
// The password field sits in a box that is not displayed, and the text field beside it has
// autocomplete off, so the page shows no sign-in field until a script displays the box.
const char* kHiddenLogin =
    R"(<html><body><div id="box" style="display:none"><input type="password"></div><input type="text" autocomplete="off"></body></html>)";
const char* kNoLogin = R"(<html><body><input type="text"><input type="search" autocomplete="off"></body></html>)";

class LoginObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk()) << "no display";
        server.route("/visible", HttpResponse{200, "text/html", kVisibleLogin});
        server.route("/hidden", HttpResponse{200, "text/html", kHiddenLogin});
        server.route("/none", HttpResponse{200, "text/html", kNoLogin});
        page = std::make_unique<test::WebViewWindow>();
        observer = std::make_unique<BrowserLoginObserver>(page->view(), [this] { ++detections; });
    }
    // The observer was built on the page's view, so it goes first. Both resets also work on null
    // pointers, as when SetUp stopped for want of a display.
    void TearDown() override {
        observer.reset();
        page.reset();
    }

    test::LoopbackServer server;
    // Held by pointer because its window needs GTK, which SetUp brings up after the fixture's
    // members are constructed.
    std::unique_ptr<test::WebViewWindow> page;
    std::unique_ptr<BrowserLoginObserver> observer;
    int detections = 0;
};

TEST_F(LoginObserverTest, VisibleSignInFormIsReportedOncePerDocumentUntilRearmed) {
    ASSERT_TRUE(page->loadAndWait(server.url("/visible")));
    EXPECT_TRUE(test::waitUntil([&] { return detections == 1; }));
    test::letTimePass(0.5);  // no second report for the same document
    EXPECT_EQ(detections, 1);
    // Asking for an inspection arms the observer again: the same document, already reported once,
    // takes the count from 1 to 2.
    observer->inspectPage();
    EXPECT_TRUE(test::waitUntil([&] { return detections == 2; }));
}

TEST_F(LoginObserverTest, HiddenFieldIsReportedOnlyOnceItShows) {
    ASSERT_TRUE(page->loadAndWait(server.url("/hidden")));
    test::letTimePass(1.0);  // nothing reported while the field is hidden
    EXPECT_EQ(detections, 0);
    page->runScript("document.getElementById('box').style.display = 'block';");
    EXPECT_TRUE(test::waitUntil([&] { return detections == 1; }));
}

TEST_F(LoginObserverTest, OrdinaryFieldsAndForgedMessagesAreIgnored) {
    ASSERT_TRUE(page->loadAndWait(server.url("/none")));
    // The page's own world cannot reach the handler, whatever it posts.
    page->runScript("try { window.webkit.messageHandlers.quenmarLoginObserver.postMessage({event: 'loginFormDetected', documentID: 'x'}); } catch (e) {}");
    test::letTimePass(1.0);  // no report from the page's own world
    EXPECT_EQ(detections, 0);
    // No login was detected here, so no token can have been handed out, and confirming an invented
    // one must not reach the callback.
    observer->confirmLogin("forged-token");
    test::letTimePass(0.5);  // a forged confirmation would have been reported by now
    EXPECT_EQ(detections, 0);
}

}  // namespace
}  // namespace quenmar
