/*
 * Checks the rules that keep a window's tabs in step with its list of pins. The first tests feed
 * small tab lists to the planning functions and compare the plan, the tab chosen for a pin and the
 * resulting order; later ones edit the pin list itself. The last test runs edits through a store
 * on disk, where the caller gets its answer before the write has finished. That test therefore
 * flushes the store before it reads the file or counts failures.
 */
#include "workspace/PinnedTabRules.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "../../support/FaultyFileOperations.h"
#include "../../support/TempDir.h"

namespace quenmar {
namespace {

// The parse result is dereferenced unchecked, so the address passed in must be one that Url::parse
// accepts.
PinnedSite pin(const std::string& id, const std::string& url = "https://example.test/") {
    return PinnedSite{id, *Url::parse(url), "Pin " + id};
}

TEST(PinnedTabRules, TabsFollowThePinsAndUnknownPinIDsAreCleared) {
    const std::vector<PinnedSite> pins{pin("A"), pin("B"), pin("C")};
    // B is covered by t2 even though that tab is not running. GONE matches no pin, so t3 loses its
    // pin ID but is not dropped, and A and C come back as missing in pin order.
    const std::vector<PinnedTabSlot> tabs{{"t1", std::nullopt, true}, {"t2", "B", false}, {"t3", "GONE", true}};
    auto plan = planPinnedTabs(tabs, pins);
    EXPECT_EQ(plan.unpinned, std::vector<std::string>{"t3"});
    EXPECT_TRUE(plan.dropped.empty());
    ASSERT_EQ(plan.missing.size(), 2u);
    EXPECT_EQ(plan.missing[0].id, "A");
    EXPECT_EQ(plan.missing[1].id, "C");
}

TEST(PinnedTabRules, ADuplicatePinnedTabNeverLosesARunningPage) {
    const std::vector<PinnedSite> pins{pin("A")};
    struct Case {
        const char* name;
        std::vector<PinnedTabSlot> tabs;
        std::string kept;
        std::vector<std::string> unpinned, dropped;
    } cases[] = {
        // An unloaded copy is merged into the running tab, whichever comes first.
        {"unloaded first", {{"old", "A", false}, {"moved", "A", true}}, "moved", {}, {"old"}},
        {"running first", {{"moved", "A", true}, {"old", "A", false}}, "moved", {}, {"old"}},
        // Two running pages: the second becomes an ordinary tab, nothing is closed.
        {"both running", {{"one", "A", true}, {"two", "A", true}}, "one", {"two"}, {}},
        // Neither runs: the first stands for the pin.
        {"both unloaded", {{"one", "A", false}, {"two", "A", false}}, "one", {}, {"two"}},
    };
    for (const auto& c : cases) {
        // The result is a position in c.tabs, not a tab ID, so it is dereferenced and used as an
        // index below.
        auto chosen = tabForPin(c.tabs, "A");
        ASSERT_TRUE(chosen) << c.name;
        EXPECT_EQ(c.tabs[*chosen].id, c.kept) << c.name;
        auto plan = planPinnedTabs(c.tabs, pins);
        EXPECT_EQ(plan.unpinned, c.unpinned) << c.name;
        EXPECT_EQ(plan.dropped, c.dropped) << c.name;
        EXPECT_TRUE(plan.missing.empty()) << c.name;
        // Ordering never leaves a tab out, even before the plan is applied.
        auto order = orderTabsByPins(c.tabs, pins);
        // Both copies still carry the pin here, so the order must hold two IDs with the kept one
        // in front. For "unloaded first" that puts "moved" before "old", although "old" comes
        // first in the input.
        EXPECT_EQ(order.size(), c.tabs.size()) << c.name;
        EXPECT_EQ(order.front(), c.kept) << c.name;
    }
}

TEST(PinnedTabRules, OrderIsPinOrderThenOrdinaryTabs) {
    const std::vector<PinnedSite> pins{pin("A"), pin("B")};
    const std::vector<PinnedTabSlot> tabs{{"x", std::nullopt, true}, {"b", "B", false}, {"y", std::nullopt, false}, {"a", "A", false}};
    // The pins give a before b, the reverse of the tab list, while x and y keep their relative
    // order behind them.
    EXPECT_EQ(orderTabsByPins(tabs, pins), (std::vector<std::string>{"a", "b", "x", "y"}));
    // A demoted tab becomes the first ordinary tab, or goes last when only pinned tabs remain.
    EXPECT_EQ(demotedTabIndex({{"a", "A", false}, {"x", std::nullopt, true}}), 1u);
    // With two pinned tabs and no ordinary one the answer is 2, one past the last position.
    EXPECT_EQ(demotedTabIndex({{"a", "A", false}, {"b", "B", false}}), 2u);
}

TEST(PinnedTabRules, PinnableAddressesAndListEdits) {
    EXPECT_TRUE(canPinAddress("https://example.test/"));
    // The scheme is matched without regard to case.
    EXPECT_TRUE(canPinAddress("HTTP://example.test/"));
    EXPECT_TRUE(canPinAddress("file:///tmp/page.html"));
    EXPECT_FALSE(canPinAddress("about:blank"));
    EXPECT_FALSE(canPinAddress("data:text/html,hi"));
    EXPECT_FALSE(canPinAddress(std::nullopt));

    std::vector<PinnedSite> pins{pin("A"), pin("B"), pin("C")};
    // Captures the list by reference, so each call spells out the order as it is at that moment.
    auto ids = [&] {
        std::string text;
        for (const auto& p : pins) text += p.id;
        return text;
    };
    // Positions outside the list are clamped: -5 becomes the front, and 99 below becomes the end.
    EXPECT_TRUE(movePin(pins, "C", -5));
    EXPECT_EQ(ids(), "CAB");
    EXPECT_TRUE(movePin(pins, "C", 99));
    EXPECT_EQ(ids(), "ABC");
    // The index is the pin's final position. Taking A out of ABC leaves BC, and putting it at 1
    // gives BAC; an index counted before the removal would have left ABC as it was.
    EXPECT_TRUE(movePin(pins, "A", 1));
    EXPECT_EQ(ids(), "BAC");
    EXPECT_FALSE(movePin(pins, "Z", 0));
    EXPECT_TRUE(removePin(pins, "A"));
    EXPECT_FALSE(removePin(pins, "A"));
    EXPECT_EQ(ids(), "BC");
}

TEST(PinnedTabRules, ChangesGoToTheSharedFileOrStayInMemory) {
    test::TempDir dir;
    const auto a = pin("6A3F5E0C-1111-4222-8333-444455556666", "https://a.test/");
    const auto b = pin("6A3F5E0C-1111-4222-8333-444455557777", "file:///tmp/b.html");
    // Builds an edit in the form changePins takes: it alters the list in place and returns true
    // for a change, just as removePin does further down. The pin is captured by value, so the edit
    // holds its own copy.
    auto append = [&](const PinnedSite& p) {
        return [p](std::vector<PinnedSite>& list) {
            list.push_back(p);
            return true;
        };
    };
    // Answered at once; the file follows on the pins writer.
    auto stored = changePins(dir.path(), {}, append(a));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (std::vector<PinnedSite>{a}));
    stored = changePins(dir.path(), *stored, append(b));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (std::vector<PinnedSite>{a, b}));
    // Without the flush the load below could read the file before the writer has reached it.
    PinnedSitesStore::forFolder(dir.path()).flush();
    EXPECT_EQ(loadPinnedSites(dir.path()).value(), (std::vector<PinnedSite>{a, b}));

    // Without a data folder only the window's own list changes.
    auto memory = changePins(std::nullopt, {a}, append(b));
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->size(), 2u);

    // A failed write is reported when it happens, leaves the stored pins, and tells the windows to take
    // the stored pins again.
    test::FaultyFileOperations faulty;
    faulty.failNext(test::FaultyFileOperations::Operation::rename, "pins", 5);
    faulty.failNext(test::FaultyFileOperations::Operation::write, "pins", 5);
    int failures = 0;
    int notices = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(kPinnedSitesDidChange, [&](const Notification&) { ++notices; });
    // The answer shows the edit as done, with only b left, because it is given before the outcome
    // of the write is known. The failure arrives later through the callback.
    auto answered = changePins(dir.path(), *stored, [id = a.id](std::vector<PinnedSite>& list) { return removePin(list, id); }, faulty,
                               [&] { ++failures; });
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, (std::vector<PinnedSite>{b}));
    auto& faultyStore = PinnedSitesStore::forFolder(dir.path(), faulty);
    faultyStore.flush();
    // Runs what is waiting on the default main context so that the counters are final. FALSE keeps
    // an iteration from blocking, and the loop ends once nothing more was dispatched.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(notices, 1);
    // The removal of a is undone in the store as well as absent from the file, so both hold two
    // pins again.
    EXPECT_EQ(faultyStore.pins().value(), (std::vector<PinnedSite>{a, b}));
    EXPECT_EQ(loadPinnedSites(dir.path()).value().size(), 2u);
}

}  // namespace
}  // namespace quenmar
