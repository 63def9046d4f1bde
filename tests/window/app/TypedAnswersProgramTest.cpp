// The real program under a window manager, where it asks for typed text: the keys go to the field at once
// and Return answers. The sign-in dialog of a page that wants a password, and the Settings window that
// choosing the custom search engine without a template opens at the template field.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(TypedAnswersProgram, TheSignInDialogAndTheSearchTemplateFieldTakeTheKeysAndReturnAnswers) {
    test::LoopbackServer server;
    // "user:secret" in Base64.
    auto inside = test::HttpResponse::page("Inside Page");
    inside.requiredAuthorization = "Basic dXNlcjpzZWNyZXQ=";
    server.route("/inside", inside);
    test::ProgramHarness harness;
    // The window manager gives the focus to each window as it comes, as on a desktop.
    const pid_t manager = harness.startWindowManager();
    ASSERT_FALSE(HasFailure());
    const pid_t browser = harness.launch({server.url("/inside")});
    const auto activeWindowName = [&] { return trimmed(harness.runCommand("xdotool getactivewindow getwindowname 2>/dev/null")); };
    const auto shownWindows = [&] { return harness.runCommand("xdotool search --onlyvisible --classname quenmar 2>/dev/null | wc -l"); };

    // The dialog, untitled, in front of the browser window.
    ASSERT_TRUE(server.waitForRequest("/inside")) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return std::stoi("0" + trimmed(shownWindows())) >= 2 && activeWindowName().empty(); }, 30, 0.1))
        << "active: '" << activeWindowName() << "'\n" << harness.output(browser);
    harness.screenshot("typed-answers-sign-in");
    harness.runCommand("xdotool type --delay 30 user; xdotool key Tab; xdotool type --delay 30 secret; xdotool key Return");
    EXPECT_TRUE(harness.waitForWindowTitle("Inside Page", 20)) << "Return did not sign in; titles: " << testing::PrintToString(harness.windowTitles());

    // Custom without a template: Settings opens with the template field focused, and Return stores what is typed.
    harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar "
                       "--method org.gtk.Actions.Activate changeSearchEngine \"[<'custom'>]\" \"{}\"");
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(harness.defaultsPath()).find("custom") != std::string::npos; })) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return activeWindowName() == "Settings"; }, 20, 0.1)) << "active: '" << activeWindowName() << "'";
    harness.screenshot("typed-answers-custom-search");
    harness.runCommand("xdotool type --delay 30 'https://find.example/?q=%s'; xdotool key Return");
    EXPECT_TRUE(test::waitUntil([&] { return test::readText(harness.defaultsPath()).find("find.example/?q=%s") != std::string::npos; }))
        << test::readText(harness.defaultsPath());

    EXPECT_EQ(harness.terminate(browser), 0);
    ::kill(manager, SIGTERM);
}

}  // namespace
}  // namespace quenmar
