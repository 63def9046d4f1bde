#include <gtest/gtest.h>

#include "foundation/PressCounter.h"

namespace quenmar {
namespace {

TEST(PressCounter, CountsPressesCloseInTimeAndPlace) {
    struct Press {
        std::uint32_t time;
        double x, y;
        int expected;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
    };
    const Case cases[] = {
        {"double click", {{1000, 10, 10, 1}, {1100, 11, 12, 2}}},
        {"triple click", {{1000, 10, 10, 1}, {1100, 10, 10, 2}, {1200, 10, 10, 3}}},
        {"too slow", {{1000, 10, 10, 1}, {1401, 10, 10, 1}}},
        {"too far", {{1000, 10, 10, 1}, {1100, 10, 20, 1}}},
        // A click on one row, then a quick double click on the next: the second pair still doubles.
        {"double click soon after a click elsewhere", {{1000, 10, 10, 1}, {1200, 10, 60, 1}, {1260, 10, 60, 2}}},
        // Measured from the first press of the run, so a slow drift does not chain clicks.
        {"drift", {{1000, 10, 10, 1}, {1100, 14, 10, 2}, {1200, 18, 10, 1}}},
        {"event clock wraps", {{0xFFFFFFF0u, 10, 10, 1}, {0x40, 10, 10, 2}}},
    };
    for (const auto& c : cases) {
        PressCounter counter;
        for (const auto& press : c.presses) EXPECT_EQ(counter.press(press.time, press.x, press.y, 400, 5), press.expected) << c.name << " at " << press.time;
    }
}

}  // namespace
}  // namespace quenmar
