// Where pages open (new tab, background tab, window) and page dialogs, on real WebKitGTK pages.
#include <gtest/gtest.h>

#include "support/LoopbackServer.h"
#include "window/web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// The links are relative, so they resolve against the address the test server gives the page. The
// tests find them by id, so an id changed here must change in the scripts and selectors too.
const char* kLinksPage = R"(<html><head><title>Links</title></head><body>
<a id="blank" href="/blank-target" target="_blank">blank</a>
<a id="plain" href="/modifier-target">plain</a>
<a id="middle" href="/middle-target">middle</a>
</body></html>)";

class PageNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/links", {200, "text/html", kLinksPage});
        // `path + 1` skips the leading slash: "/popup" is served with the title "popup".
        for (const char* path : {"/blank-target", "/modifier-target", "/middle-target", "/opened", "/popup"})
            server.route(path, {200, "text/html", std::string("<title>") + (path + 1) + "</title>ok"});
        window = &windows.make();
        window->open(server.url("/links"));
        // The tests look elements up by id straight away, so the document has to be loaded before
        // set-up ends.
        ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/links")));
        opener = window->selectedTab();
    }

    // Null while no tab shows the path, so tests poll it until a tab turns up.
    WorkspaceTab* tabShowing(const std::string& path) { return windows.tabShowing(server.url(path)); }

    // Members are destroyed in reverse order, so the windows go before the server their pages were
    // loaded from.
    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
    WorkspaceTab* opener = nullptr;
};

TEST_F(PageNavigationTest, LinkWithBlankTargetOpensASelectedTab) {
    evaluate(opener->webView().view(), "document.getElementById('blank').click()");
    ASSERT_TRUE(waitUntil([&] { return tabShowing("/blank-target") != nullptr; }));
    // Placed once the page is ready to show.
    EXPECT_TRUE(waitUntil([&] { return window->selectedTab() == tabShowing("/blank-target"); }));
    // The opener and the new tab, both in the one window.
    EXPECT_EQ(window->tabs().size(), 2u);
    EXPECT_EQ(windows.all().size(), 1u);
    EXPECT_EQ(opener->webView().uri(), server.url("/links"));
}

TEST_F(PageNavigationTest, CommandClickOpensASelectedTabAndMiddleClickABackgroundTab) {
    ASSERT_TRUE(clickElement(opener->webView().view(), "#plain", 1, true));
    ASSERT_TRUE(waitUntil([&] { return tabShowing("/modifier-target") != nullptr; }));
    EXPECT_EQ(window->selectedTab(), tabShowing("/modifier-target"));
    EXPECT_EQ(opener->webView().uri(), server.url("/links"));  // the link did not open in place

    // The modifier click left its own tab selected; the opener must be selected again for the
    // background check below to mean anything.
    window->selectTab(*opener);
    ASSERT_TRUE(clickElement(opener->webView().view(), "#middle", 2, false));
    ASSERT_TRUE(waitUntil([&] { return tabShowing("/middle-target") != nullptr; }));
    EXPECT_EQ(window->selectedTab(), opener);  // in the background
    // The opener, "/modifier-target" and "/middle-target".
    EXPECT_EQ(window->tabs().size(), 3u);
    EXPECT_EQ(opener->webView().uri(), server.url("/links"));
}

TEST_F(PageNavigationTest, ScriptWindowOpensATabWithoutSizeAndAPopupWindowWithSize) {
    // The trailing `true` makes the script's result a plain boolean instead of the window object
    // that `window.open` returns.
    evaluate(opener->webView().view(), "window.open('/opened'); true");
    ASSERT_TRUE(waitUntil([&] { return tabShowing("/opened") != nullptr; }));
    EXPECT_EQ(window->tabs().size(), 2u);
    EXPECT_EQ(windows.all().size(), 1u);

    window->selectTab(*opener);
    evaluate(opener->webView().view(), "window.open('/popup', 'pop', 'width=400,height=300'); true");
    ASSERT_TRUE(waitUntil([&] { return tabShowing("/popup") != nullptr; }));
    // The size is tested first, so index 1 is read only once a second window exists; waiting for
    // its tab as well lets the checks below use both.
    ASSERT_TRUE(waitUntil([&] { return windows.all().size() == 2u && windows.all()[1]->tabs().size() == 1u; }));
    auto& popup = *windows.all()[1];
    EXPECT_TRUE(popup.isPopup());
    EXPECT_EQ(popup.selectedTab(), tabShowing("/popup"));
    // Still the opener and "/opened": the popup's tab was not added here.
    EXPECT_EQ(window->tabs().size(), 2u);
}

TEST_F(PageNavigationTest, ConfirmAndPromptGoThroughOurDialogs) {
    auto& dialogs = scriptedDialogs();
    // Counted from here, so alerts recorded earlier don't matter.
    auto alertsBefore = dialogs.alerts().size();
    // The answer is set beforehand because `confirm()` blocks the page's script until it has one.
    // It is a button index: 0 is OK, 1 is Cancel.
    dialogs.answerAlert(0);
    EXPECT_EQ(evaluate(opener->webView().view(), "String(confirm('Delete it?'))"), "true");
    dialogs.answerAlert(1);
    EXPECT_EQ(evaluate(opener->webView().view(), "String(confirm('Delete it?'))"), "false");
    ASSERT_EQ(dialogs.alerts().size(), alertsBefore + 2);
    const auto& confirm = dialogs.alerts().back();
    EXPECT_EQ(confirm.title, "127.0.0.1");
    EXPECT_EQ(confirm.detail, "Delete it?");
    EXPECT_EQ(confirm.buttons, (std::vector<std::string>{"OK", "Cancel"}));

    dialogs.answerPrompt(std::string("typed answer"));
    EXPECT_EQ(evaluate(opener->webView().view(), "prompt('Your name?', 'default')"), "typed answer");
    EXPECT_EQ(dialogs.prompts().back().defaultText, "default");
    // No value means the prompt was cancelled: `prompt()` then returns null, which `String()`
    // turns into the text "null".
    dialogs.answerPrompt(std::nullopt);
    EXPECT_EQ(evaluate(opener->webView().view(), "String(prompt('Your name?'))"), "null");
}

}  // namespace
}  // namespace quenmar::test
