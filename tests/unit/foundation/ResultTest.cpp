/*
 * Runs small chains of fallible steps through QM_TRY and QM_TRY_STATUS and checks that the first
 * failure becomes the result of the enclosing function, with its message and code. Steps logs the
 * name of each step as it starts, so a test compares that log as well as the result to see where a
 * chain stopped. Further chains carry move-only values, drop a value that is not needed, and use
 * the macro in a lambda and under an if without braces.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace quenmar {
namespace {

// Each step records that it ran, so a test sees where a failure stopped the chain.
struct Steps {
    std::vector<std::string> ran;

    Result<int> number(const std::string& name, bool fails, int value) {
        // Logged before the failure is decided, so a failing step still appears in ran; the
        // expected lists end with the step that failed.
        ran.push_back(name);
        if (fails) return failure(name + " failed", 7);
        return value;
    }
    Status status(const std::string& name, bool fails) {
        ran.push_back(name);
        if (fails) return failure(name + " failed");
        return success();
    }
};

Result<int> sumOfSteps(Steps& steps, bool firstFails, bool checkFails, bool secondFails) {
    QM_TRY(const int first, steps.number("first", firstFails, 2));
    QM_TRY_STATUS(steps.status("check", checkFails));
    // Declared without const, unlike first, because the sum is built in it: 3 + 2 = 5.
    QM_TRY(int second, steps.number("second", secondFails, 3));
    second += first;
    return second;
}

TEST(ResultPropagation, TheFirstFailureIsReturnedAndLaterStepsDoNotRun) {
    struct Case {
        bool firstFails, checkFails, secondFails;
        std::vector<std::string> ran;
        std::string error;  // empty: the sum 5
    };
    const std::vector<Case> cases = {
        {false, false, false, {"first", "check", "second"}, ""},
        {true, false, false, {"first"}, "first failed"},
        {false, true, false, {"first", "check"}, "check failed"},
        {false, false, true, {"first", "check", "second"}, "second failed"},
        {true, true, true, {"first"}, "first failed"},
    };
    for (const auto& c : cases) {
        // A fresh log for each case; a shared one would carry over the names from the case before.
        Steps steps;
        const auto result = sumOfSteps(steps, c.firstFails, c.checkFails, c.secondFails);
        EXPECT_EQ(steps.ran, c.ran);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(*result, 5);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

TEST(ResultPropagation, TheErrorKeepsItsCode) {
    Steps steps;
    const auto result = sumOfSteps(steps, true, false, false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 7);
}

Result<std::unique_ptr<int>> boxed(int value) { return std::make_unique<int>(value); }

// The value is moved out, so a move-only value and a template argument list with commas pass through.
Result<int> unboxedTwice() {
    QM_TRY(auto first, boxed(20));
    // The declared type may be spelled out as well as auto. The box holds 20 + 1 = 21, which the
    // table stores under key 1 and the return doubles to 42.
    QM_TRY(std::unique_ptr<int> second, boxed(*first + 1));
    QM_TRY(auto table, Result<std::map<int, int>>(std::map<int, int>{{1, *second}}));
    return table.at(1) * 2;
}

TEST(ResultPropagation, MoveOnlyValuesAreMovedOut) {
    const auto result = unboxedTwice();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, 42);
}

// A step whose value is not needed: QM_TRY_STATUS takes any Result and drops its value.
Status checkedOnly(Steps& steps, bool fails) {
    QM_TRY_STATUS(steps.number("number", fails, 1));
    QM_TRY_STATUS(steps.status("status", false));
    return success();
}

TEST(ResultPropagation, StatusPropagationDropsTheValue) {
    Steps passing;
    EXPECT_TRUE(checkedOnly(passing, false).ok());
    EXPECT_EQ(passing.ran, (std::vector<std::string>{"number", "status"}));

    Steps failing;
    const auto failed = checkedOnly(failing, true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "number failed");
    EXPECT_EQ(failing.ran, std::vector<std::string>{"number"});
}

TEST(ResultPropagation, WorksInsideALambdaAndUnderAnUnbracedIf) {
    Steps steps;
    auto run = [&](bool fails) -> Status {
        // The macro has to behave as one statement here. If it expanded to several, the else on
        // the next line would no longer belong to this if.
        if (fails) QM_TRY_STATUS(steps.status("inner", true));
        else QM_TRY_STATUS(steps.status("inner", false));
        return success();
    };
    EXPECT_TRUE(run(false).ok());
    EXPECT_FALSE(run(true).ok());
    EXPECT_EQ(steps.ran, (std::vector<std::string>{"inner", "inner"}));
}

}  // namespace
}  // namespace quenmar
