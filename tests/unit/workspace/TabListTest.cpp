#include <gtest/gtest.h>

#include "workspace/TabList.h"

namespace quenmar {
namespace {

struct FakeTab {
    explicit FakeTab(std::string tabID, bool isPrivateTab = false) : id(std::move(tabID)), privateTab(isPrivateTab) {}
    const std::string id;
    std::optional<std::string> pinnedSiteID;
    bool isUnloaded = false;
    std::optional<std::string> pendingURL;
    bool privateTab = false;
    bool isPrivate() const { return privateTab; }
};

// A list with its change records as text.
struct Recorded {
    TabList<FakeTab> list;
    std::vector<std::string> changes;
    TabListSubscription subscription = list.observe([this](const TabListChange& c) { changes.push_back(describe(c)); });

    // "0p 1 2": ids in order, "p" pinned to the pin "P<id>", "u" unloaded, "x" private; "*" selected.
    explicit Recorded(const std::string& pattern) {
        std::string token;
        auto flush = [&] {
            if (token.empty()) return;
            std::string id;
            for (char c : token)
                if (std::isdigit(static_cast<unsigned char>(c))) id += c;
            auto tab = std::make_unique<FakeTab>(id, token.find('x') != std::string::npos);
            if (token.find('p') != std::string::npos) tab->pinnedSiteID = "P" + id;
            tab->isUnloaded = token.find('u') != std::string::npos;
            auto& added = list.insert(std::move(tab));
            if (token.find('*') != std::string::npos) list.select(&added);
            token.clear();
        };
        for (char c : pattern) {
            if (c == ' ') flush();
            else token += c;
        }
        flush();
        changes.clear();
    }
    std::string log() {
        std::string text;
        for (const auto& c : changes) text += (text.empty() ? "" : ", ") + c;
        changes.clear();
        return text;
    }
};

TEST(TabList, OpeningPlacesTabsOutsideThePinnedRun) {
    struct Case {
        const char* start;
        std::optional<long> index;
        const char* state;
        const char* change;
    } cases[] = {
        {"0p 1*", std::nullopt, "0p 1* 9", "+9@2"},  // appended
        {"0p 1p 2*", 0L, "0p 1p 9 2*", "+9@2"},      // never before a pinned tab
        {"0 1*", 1L, "0 9 1*", "+9@1"},
        {"0 1*", 99L, "0 1* 9", "+9@2"},  // never past the end
        {"", 0L, "9", "+9@0"},
    };
    for (const auto& c : cases) {
        Recorded r(c.start);
        r.list.insert(std::make_unique<FakeTab>("9"), c.index);
        EXPECT_EQ(r.list.state(), c.state) << c.start;
        EXPECT_EQ(r.log(), c.change) << c.start;
    }
}

TEST(TabList, ClosingAndChoosingTheNextSelection) {
    struct Case {
        const char* start;
        const char* closed;
        const char* state;          // after the removal and the selection of the next tab
        const char* changes;
    } cases[] = {
        {"0 1* 2", "1", "0 2*", "-1@1, *2"},        // the tab that moved into the closed one's place
        {"0 1 2*", "2", "0 1*", "-2@2, *1"},        // the last one: the new last
        {"0* 1 2", "1", "0* 2", "-1@1"},            // an unselected tab: the selection stays
        {"0pu 1*", "1", "0pu", "-1@1"},             // only an unloaded pinned tab is left: a new empty tab is due
        {"0pu 1pu 2* 3", "2", "0pu 1pu 3*", "-2@2, *3"},
    };
    for (const auto& c : cases) {
        Recorded r(c.start);
        const auto oldIndex = r.list.indexOf(*r.list.find(c.closed));
        const bool wasSelected = r.list.selected() == r.list.find(c.closed);
        auto owned = r.list.remove(c.closed);
        ASSERT_TRUE(owned) << c.start;
        if (wasSelected) r.list.select(r.list.selectionAfterClose(oldIndex));
        EXPECT_EQ(r.list.state(), c.state) << c.start;
        EXPECT_EQ(r.log(), c.changes) << c.start;
    }
    Recorded r("0*");
    EXPECT_EQ(r.list.remove("7"), nullptr);
    EXPECT_EQ(r.log(), "");
}

TEST(TabList, MovingKeepsPinnedTabsFirst) {
    struct Case {
        const char* start;
        const char* moved;
        long index;
        const char* state;
        const char* changes;
    } cases[] = {
        {"0 1 2*", "0", 2, "1 2* 0", "0 0>2"},
        {"0 1 2*", "2", -5, "2* 0 1", "2 2>0"},
        {"0p 1 2*", "2", 0, "0p 2* 1", "2 2>1"},  // not into the pinned run
        {"0 1*", "1", 1, "0 1*", ""},             // already there: no record
        {"0 1*", "9", 0, "0 1*", ""},
    };
    for (const auto& c : cases) {
        Recorded r(c.start);
        r.list.move(c.moved, c.index);
        EXPECT_EQ(r.list.state(), c.state) << c.start << " " << c.moved;
        EXPECT_EQ(r.log(), c.changes) << c.start << " " << c.moved;
    }
}

TEST(TabList, PinningOrdersByPinsAndDemotingMovesAfterThePinnedRun) {
    Recorded r("0 1* 2");
    r.list.setPinnedSiteID(*r.list.find("2"), "P2");
    EXPECT_EQ(r.log(), "~2");
    r.list.orderByPins({{"P2", *Url::parse("https://two.test/"), "Two"}});
    EXPECT_EQ(r.list.state(), "2p 0 1*");
    EXPECT_EQ(r.log(), "2 2>0");

    r.list.setPinnedSiteID(*r.list.find("1"), "P1");
    r.list.orderByPins({{"P1", *Url::parse("https://one.test/"), "One"}, {"P2", *Url::parse("https://two.test/"), "Two"}});
    EXPECT_EQ(r.list.state(), "1p* 2p 0");
    EXPECT_EQ(r.log(), "~1, 1 2>0");

    r.list.demote("1");  // before the first tab without a pin
    EXPECT_EQ(r.list.state(), "2p 1* 0");
    EXPECT_EQ(r.log(), "~1, 1 0>1");
    r.list.demote("2");  // already in place: only the pin goes
    EXPECT_EQ(r.list.state(), "2 1* 0");
    EXPECT_EQ(r.log(), "~2");
}

TEST(TabList, PinSlotsCallATabLiveWhenItsPageRunsOrItShows) {
    Recorded r("0 1u 2u* 3");
    r.list.find("3")->pendingURL = "https://three.test/";
    std::vector<bool> live;
    for (const auto& slot : r.list.pinSlots()) live.push_back(slot.isLive);
    EXPECT_EQ(live, (std::vector<bool>{true, false, true, false}));
}

TEST(TabList, SelectionAndUpdatesAreOneRecordEach) {
    Recorded r("0* 1 2x");
    r.list.select(r.list.find("2"));
    r.list.select(r.list.find("2"));  // no change, no record
    r.list.setUnloaded(*r.list.find("0"), true);
    r.list.setUnloaded(*r.list.find("0"), true);
    r.list.updated(*r.list.find("1"));
    EXPECT_EQ(r.list.state(), "0u 1 2x*");
    EXPECT_EQ(r.log(), "*2, ~0, ~1");

    // Unloading the selected pinned tab in place: the next loaded unpinned tab, else a new empty tab.
    Recorded pinned("0p* 1u 2");
    EXPECT_EQ(pinned.list.selectionAfterUnloadingPinned(*pinned.list.find("0")), pinned.list.find("2"));
    Recorded lonely("0p* 1pu");
    EXPECT_EQ(lonely.list.selectionAfterUnloadingPinned(*lonely.list.find("0")), nullptr);

    // A removed selected tab leaves no selection for the observers to read.
    std::vector<std::string> seen;
    auto watch = r.list.observe([&](const TabListChange&) { seen.push_back(r.list.state()); });
    r.list.remove("2");
    EXPECT_EQ(seen, std::vector<std::string>{"0u 1"});
    watch.reset();
    r.list.remove("1");
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace quenmar
