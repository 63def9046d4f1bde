/*
 * Checks a gate that delays work while somebody holds it. Work given to an open gate runs at once;
 * otherwise it queues until the last hold is released, then runs in order.
 */
#include <gtest/gtest.h>

#include <string>

#include "web/DocumentGate.h"

namespace quenmar {
namespace {

TEST(DocumentGate, WorkWaitsForTheLastHoldAndRunsInOrder) {
    DocumentGate gate;
    std::string ran;
    gate.whenOpen([&] { ran += "a"; });
    EXPECT_EQ(ran, "a");

    auto first = gate.hold();
    // A copy shares the same hold, so both must be reset before it counts as released.
    auto copy = first;
    auto second = gate.hold();
    gate.whenOpen([&] { ran += "b"; });
    gate.whenOpen([&] { ran += "c"; });
    first.reset();
    copy.reset();
    EXPECT_FALSE(gate.isOpen());
    EXPECT_EQ(ran, "a");
    second.reset();
    EXPECT_TRUE(gate.isOpen());
    EXPECT_EQ(ran, "abc");
}

TEST(DocumentGate, WorkThatHoldsTheGateAgainKeepsTheRestWaiting) {
    DocumentGate gate;
    std::string ran;
    std::shared_ptr<void> again;
    auto hold = gate.hold();
    gate.whenOpen([&] {
        ran += "a";
        again = gate.hold();
    });
    gate.whenOpen([&] { ran += "b"; });
    hold.reset();
    EXPECT_EQ(ran, "a");
    gate.whenOpen([&] { ran += "c"; });
    again.reset();
    EXPECT_EQ(ran, "abc");
}

}  // namespace
}  // namespace quenmar
