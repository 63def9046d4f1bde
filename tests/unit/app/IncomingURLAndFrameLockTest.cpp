/*
 * Covers what happens to URLs handed to the program from outside, and how a window's frame is held
 * until the window is shown. URLs are filtered, collected while launching and passed straight
 * through afterwards. The frame lock runs on a manual scheduler, so the moment of unlocking is
 * under the test's control.
 */
#include <gtest/gtest.h>

#include "app/IncomingURL.h"
#include "base/WindowFrameLock.h"

namespace quenmar {
namespace {

TEST(IncomingURL, AcceptsWebPagesAndFilesOnly) {
    // A web URL needs a host, and a file URL needs more than the root path, though a folder such
    // as /tmp/ will do. The scheme's case does not matter.
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"https://example.com/a", true},  {"HTTP://Example.com", true},     {"https:///nohost", false},
        {"mailto:someone@example.com", false}, {"ftp://example.com/x", false}, {"file:///", false},
        {"file:///tmp/page.html", true},  {"file:///tmp/", true},           {"not a url", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IncomingURL::from(c.text).has_value(), c.accepted) << c.text;
}

TEST(IncomingURLQueue, KeepsEarlyArrivalsInOrderThenPassesThrough) {
    IncomingURLQueue queue;
    // The empty answer means that nothing is to be opened yet. The mail address is dropped, so two
    // of the three texts are handed over below.
    EXPECT_TRUE(queue.enqueue({"https://a.example/", "mailto:x@y", "https://b.example/"}).empty());
    const auto early = queue.finishLaunching();
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[0].url.host(), "a.example");
    EXPECT_EQ(early[1].url.host(), "b.example");
    EXPECT_TRUE(queue.pending().empty());
    EXPECT_TRUE(queue.finishLaunching().empty());
    const auto late = queue.enqueue({"https://c.example/"});
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(queue.pending().empty());
}

TEST(WindowFrameLock, RefusesResizesUntilShownThenRestoresRememberedFrame) {
    ManualScheduler scheduler;
    WindowFrameLock lock({0, 0, 800, 600});
    EXPECT_FALSE(lock.setFrame({0, 0, 1000, 700}));
    EXPECT_FALSE(lock.setContentSize(1000, 700));
    // A pure move keeps the locked 800 by 600 size, so it is accepted and becomes the remembered
    // frame.
    EXPECT_TRUE(lock.setFrame({50, 60, 800, 600}));
    EXPECT_EQ(lock.current(), (Rect{50, 60, 800, 600}));

    std::optional<Rect> applied;
    lock.scheduleUnlock(scheduler, [&](const Rect& frame) { applied = frame; });
    lock.platformChangedFrame({0, 0, 800, 600});  // the platform placed it elsewhere while showing it
    EXPECT_TRUE(lock.isLocked());
    scheduler.runDue();
    EXPECT_FALSE(lock.isLocked());
    // The position set through the lock wins over the one reported by the platform while the lock
    // still held.
    EXPECT_EQ(applied, (Rect{50, 60, 800, 600}));

    // Later shows schedule nothing; resizing now works and is remembered.
    lock.scheduleUnlock(scheduler, [&](const Rect&) { FAIL(); });
    scheduler.runDue();
    EXPECT_TRUE(lock.setContentSize(1000, 700));
    // A new content size leaves the origin at 50, 60.
    EXPECT_EQ(lock.originFrame(), (Rect{50, 60, 1000, 700}));
}

}  // namespace
}  // namespace quenmar
