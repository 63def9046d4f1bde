/*
 * Checks whom a notification centre calls for a post: observers registered for its name and, where
 * a sender was given at registration, for that sender. An observer stays registered as long as its
 * token, so resetting the token is how a test unsubscribes, even in the middle of a delivery.
 */
#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace quenmar {

TEST(NotificationCenter, DeliversByNameAndSenderAndStopsWhenTokenGoes) {
    NotificationCenter center;
    int a = 0, b = 0, fromOne = 0;
    int senderOne = 0, senderTwo = 0;
    auto tokenA = center.addObserver("A", [&](const Notification& n) { a += n.userInfo.value("n", 0); });
    auto tokenB = center.addObserver("B", [&](const Notification&) { ++b; });
    auto tokenOne = center.addObserver("A", [&](const Notification&) { ++fromOne; }, &senderOne);

    // tokenA names no sender and hears both posts, so a becomes 2 + 3 = 5; tokenOne hears just the
    // one from &senderOne.
    center.post("A", &senderTwo, {{"n", 2}});
    center.post("A", &senderOne, {{"n", 3}});
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(fromOne, 1);

    tokenA.reset();
    center.post("A", &senderOne);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(fromOne, 2);
}

TEST(NotificationCenter, ObserverMayRemoveAnotherDuringDelivery) {
    NotificationCenter center;
    int second = 0;
    ObserverToken secondToken;
    // secondToken is captured by reference because it is still empty here and gets its observer on
    // the next line. The expected 0 also needs this observer to be called before the second one.
    auto first = center.addObserver("X", [&](const Notification&) { secondToken.reset(); });
    secondToken = center.addObserver("X", [&](const Notification&) { ++second; });
    center.post("X");
    EXPECT_EQ(second, 0);
}

// Asserts nothing itself: the sanitizer build (tools/test.sh) fails it on any use of the freed center.
TEST(NotificationCenter, TokenOutlivingCenterIsHarmless) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("X", [](const Notification&) {});
    }
    token.reset();
}

}  // namespace quenmar
