/*
 * Checks the queue that holds messages until the background has started. Each message ends in the
 * log exactly once, as sent or as failed, and the order of the log is what the tests compare.
 */
#include "extensions/engine/BackgroundStartWait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmar {
namespace {

class BackgroundStartWaitTest : public ::testing::Test {
protected:
    void send(const std::string& name) {
        wait.whenStarted([this, name] { log.push_back("sent " + name); }, [this, name](Error error) { log.push_back("failed " + name + ": " + error.message); });
    }
    ManualScheduler scheduler;
    BackgroundStartWait wait{scheduler};
    std::vector<std::string> log;
};

TEST_F(BackgroundStartWaitTest, MessagesWaitForTheStartInOrderAndThenGoAtOnce) {
    send("a");
    // One second before the deadline of "a", so both messages are still waiting when the start
    // comes.
    scheduler.advance(BackgroundStartWait::kDeadlineSeconds - 1);
    send("b");
    EXPECT_TRUE(log.empty());
    wait.started();
    EXPECT_EQ(log, (std::vector<std::string>{"sent a", "sent b"}));
    // No deadline fires for what was sent.
    scheduler.advance(BackgroundStartWait::kDeadlineSeconds * 2);
    send("c");
    EXPECT_EQ(log, (std::vector<std::string>{"sent a", "sent b", "sent c"}));
}

TEST_F(BackgroundStartWaitTest, EachMessageFailsAtItsOwnDeadlineOrWhenTheExtensionGoes) {
    send("early");
    scheduler.advance(10);
    send("late");
    // The clock is now at the full deadline for "early", while "late", queued at 10, has 10
    // seconds left.
    scheduler.advance(BackgroundStartWait::kDeadlineSeconds - 10);
    EXPECT_EQ(log, std::vector<std::string>{"failed early: " + std::string(BackgroundStartWait::kTimedOutText)});
    EXPECT_EQ(wait.waitingCount(), 1u);
    wait.failAll("gone");
    EXPECT_EQ(log.back(), "failed late: gone");
    // Neither the passed deadline nor a late start may report a message that has already failed.
    scheduler.advance(BackgroundStartWait::kDeadlineSeconds);
    wait.started();
    EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace quenmar
