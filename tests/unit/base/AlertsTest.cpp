/*
 * Checks alerts and prompts against scripted dialogs, which record what was asked and give
 * prepared answers, and then the format of error lines on standard output. No window is opened.
 */
#include "base/Alerts.h"

#include <gtest/gtest.h>

#include "foundation/Logger.h"

namespace quenmar {
namespace {

TEST(AlertsTest, ShowAlertIsAOneButtonWarning) {
    ScriptedDialogs dialogs;
    showAlert("Title", "Detail", dialogs);
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "Title");
    EXPECT_EQ(dialogs.alerts()[0].detail, "Detail");
    EXPECT_EQ(dialogs.alerts()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(dialogs.alerts()[0].style, AlertStyle::warning);
}

TEST(AlertsTest, PromptAnswersTextAndWhetherItWasConfirmed) {
    ScriptedDialogs dialogs;
    // Deferred dialogs hold their answers until releasePending, which shows that promptText
    // returns before its callback runs. The prepared answers are used in order: the empty string
    // goes to "Width" and the absent one to "Height".
    dialogs.setDeferred(true);
    dialogs.answerPrompt(std::string());
    dialogs.answerPrompt(std::nullopt);
    std::vector<PromptAnswer> answers;
    promptText("Width", "Enter a width", [&](PromptAnswer answer) { answers.push_back(answer); }, dialogs);
    promptText("Height", "", [&](PromptAnswer answer) { answers.push_back(answer); }, dialogs);
    EXPECT_TRUE(answers.empty());  // asynchronous
    dialogs.releasePending();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].text, "");
    // Confirming an empty field is still a confirmation; only the absent answer counts as
    // cancelled.
    EXPECT_TRUE(answers[0].confirmed);
    EXPECT_FALSE(answers[1].confirmed);
    EXPECT_EQ(dialogs.prompts()[0].confirmTitle, "OK");
}

TEST(LoggerTest, ErrorLineFormat) {
    testing::internal::CaptureStdout();
    Logger::error("x", "f()", 7);
    // An empty message keeps the space after the line number.
    Logger::error("", "f()", 7);
    Logger::error(-1200, "saveSessionNow()", 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] f():7 x\n[ERROR] f():7 \n[ERROR] saveSessionNow():12 -1200\n");
}

}  // namespace
}  // namespace quenmar
