// A page's dialogs never hold its window hostage: the window's keys still reach it, a dialog goes with
// its tab, and a page that keeps asking is offered to be stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::HttpResponse;

std::string firstLine(std::string text) { return text.substr(0, text.find('\n')); }

class PageDialogProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/other", HttpResponse::page("Other page"));
        server.route("/stuck", HttpResponse{200, "text/html",
                                            "<title>Stuck page</title><script>"
                                            "addEventListener('load', () => { for (;;) alert('Once more'); });</script>"});
        server.route("/asks", HttpResponse{200, "text/html",
                                           "<title>Asking page</title><script>addEventListener('load', () => {"
                                           " let yes = 0; for (let i = 0; i < 8; i++) if (confirm('Question ' + i)) yes++;"
                                           " document.title = 'Answered ' + yes; });</script>"});
        manager = harness.startWindowManager();
        ASSERT_FALSE(HasFailure());
    }
    void TearDown() override { ::kill(manager, SIGTERM); }

    // The shown dialog's window: titled with the page's host, like the page's window until the page has a
    // title, and the one of them that stands over another; empty when none shows.
    std::string dialog() const {
        return firstLine(harness.runCommand("for w in $(xdotool search --onlyvisible --name '^127\\.0\\.0\\.1$' 2>/dev/null); do "
                                            "xprop -id $w WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id' && echo $w; done"));
    }
    void keysTo(const std::string& window, const std::string& keys) const {
        harness.runCommand("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers " + keys);
    }
    // Answers the shown dialog with the keys, and waits for the next one (another window).
    std::string answerAndWaitForNext(const std::string& shown, const std::string& keys) {
        keysTo(shown, keys);
        std::string next;
        EXPECT_TRUE(test::waitUntil([&] {
            next = dialog();
            return !next.empty() && next != shown;
        }, 30)) << harness.screenshot("page-dialog-next");
        return next;
    }

    test::LoopbackServer server;
    test::ProgramHarness harness;
    pid_t manager = 0;
};

TEST_F(PageDialogProgram, AnAlertLoopLeavesTheWindowItsKeysAndGoesWithItsTab) {
    const pid_t browser = harness.launch({server.url("/other")});
    ASSERT_TRUE(harness.waitForWindowTitle("Other page", 30)) << harness.output(browser);
    harness.launch({server.url("/stuck")});
    std::string shown;
    ASSERT_TRUE(test::waitUntil([&] { return !(shown = dialog()).empty(); }, 30)) << harness.screenshot("page-dialog-stuck");
    // Every OK brings the next one.
    shown = answerAndWaitForNext(shown, "Return");
    ASSERT_FALSE(shown.empty());
    harness.screenshot("page-dialog-loop");

    // Ctrl+W while the dialog has the keyboard closes the page's tab, and its dialog goes with it.
    keysTo(shown, "ctrl+w");
    EXPECT_TRUE(test::waitUntil([&] { return dialog().empty(); }, 30)) << harness.screenshot("page-dialog-after-close");
    EXPECT_TRUE(harness.waitForWindowTitle("Other page", 30)) << testing::PrintToString(harness.windowTitles());
    // The window answers its keys again: a new tab.
    const auto window = firstLine(harness.runCommand("xdotool search --onlyvisible --name '^Other page' 2>/dev/null"));
    keysTo(window, "ctrl+t");
    EXPECT_TRUE(test::waitUntil([&] { return !harness.waitForWindowTitle("Other page", 0.1); }, 30)) << testing::PrintToString(harness.windowTitles());
    harness.screenshot("page-dialog-window-answers");
    EXPECT_TRUE(dialog().empty());
    EXPECT_EQ(harness.terminate(browser), 0);
}

TEST_F(PageDialogProgram, TheThirdDialogInARowOffersToStopThePagesDialogs) {
    const pid_t browser = harness.launch({server.url("/asks")});
    std::string shown;
    ASSERT_TRUE(test::waitUntil([&] { return !(shown = dialog()).empty(); }, 30)) << harness.output(browser);
    shown = answerAndWaitForNext(shown, "Return");
    shown = answerAndWaitForNext(shown, "Return");
    ASSERT_FALSE(shown.empty());
    harness.screenshot("page-dialog-offer");
    // The third offers to stop them: ticked, and answered OK.
    keysTo(shown, "shift+Tab space Tab Return");
    EXPECT_TRUE(harness.waitForWindowTitle("Answered 3", 30)) << harness.screenshot("page-dialog-stopped");
    EXPECT_TRUE(dialog().empty());
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
