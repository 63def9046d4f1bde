/*
 * Checks the difference between two history lists, and the trail of such differences a
 * HistoryStore offers after its writes. The first test edits a five-item list in several ways,
 * derives a change with between() and expects apply() to turn the old list into the edited one.
 * The second runs a store on a temporary directory: it queues edits, lands them, then asks
 * changesSince() what leads from a list handed out earlier to the current one. Lists compare by
 * item pointer, so an item rebuilt with equal content counts as changed. An empty answer means
 * that no trail exists, and the list itself has to be read.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "data/HistoryChanges.h"
#include "data/HistoryStore.h"
#include "foundation/JsonConventions.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

// The uuid comes from the name, so a second page("c") is a different object that still counts as
// the same entry when it is visited.
QMItemRef page(const std::string& name, double visited = 0) {
    auto item = std::make_shared<QMItem>("uuid-" + name, "url", "https://" + name + ".example/");
    item->lastVisitedAt = fromReferenceSeconds(visited);
    return item;
}

std::string names(const HistoryList& list) {
    std::string text;
    for (const auto& item : list) text += item->content().substr(8, item->content().find('.') - 8);
    return text;
}

// The items as the store leaves them: ones it does not touch stay the same objects.
TEST(HistoryChanges, ApplyingTheChangeGivesTheListAfter) {
    struct Case {
        const char* what;
        std::function<void(HistoryList&)> edit;
        // The counts pin how fine the change is, not just that it works. Swapping b and d in abcde
        // gives adcbe, where c keeps its place, yet three removals and three insertions are
        // expected: the whole stretch between the unchanged ends is replaced.
        std::size_t removed, inserted;
    };
    const Case cases[] = {
        {"a new visit", [](HistoryList& list) { SystemService::insertVisit(page("n"), list, fromReferenceSeconds(10)); }, 0, 1},
        {"a revisit", [](HistoryList& list) { SystemService::insertVisit(page("c"), list, fromReferenceSeconds(10)); }, 1, 1},
        {"a new title", [](HistoryList& list) { SystemService::setHistoryTitle("T", *Url::parse("https://d.example/"), list); }, 1, 1},
        {"removals", [](HistoryList& list) { SystemService::removeHistoryEntries(list, [](const QMItem& item) { return item.content() < "https://c"; }); }, 2, 0},
        {"everything", [](HistoryList& list) { list.clear(); }, 5, 0},
        {"nothing", [](HistoryList&) {}, 0, 0},
        {"another order", [](HistoryList& list) { std::swap(list[1], list[3]); }, 3, 3},
        {"an item twice", [](HistoryList& list) { list.push_back(list[0]); }, 0, 1},
        {"an item twice, earlier", [](HistoryList& list) { list.insert(list.begin() + 2, list[4]); }, 0, 1},
        {"the first of an item listed twice", [](HistoryList& list) { list.push_back(list[0]); list.erase(list.begin()); }, 5, 5},
        {"a revisit with removals around it",
         [](HistoryList& list) {
             // The new d goes to the front and the old one leaves, giving d a b c e. Erasing index
             // 2 then drops b, so two places are removed and one item is inserted.
             SystemService::insertVisit(page("d"), list, fromReferenceSeconds(10));
             list.erase(list.begin() + 2);
         },
         2, 1},
        {"an item moved further down", [](HistoryList& list) { std::rotate(list.begin() + 1, list.begin() + 2, list.end() - 1); }, 3, 3},
    };
    // Places, not items, say what goes: an item may be listed twice.
    const auto a = page("a");
    // The same pointer stands at places 0 and 2. Going from a b a to b a must drop place 0 alone;
    // a removal by item would take both.
    const HistoryList twice{a, page("b"), a};
    const HistoryList once{twice[1], a};
    HistoryList followed = twice;
    history_changes::apply(history_changes::between(twice, once), followed);
    EXPECT_EQ(followed, once);

    for (const auto& c : cases) {
        // Built anew for each case, because the edits work on shared items and the expected counts
        // assume five distinct ones.
        const HistoryList before{page("a"), page("b"), page("c"), page("d"), page("e")};
        HistoryList after = before;
        c.edit(after);
        const auto change = history_changes::between(before, after);
        EXPECT_EQ(change.removed.size(), c.removed) << c.what;
        EXPECT_EQ(change.inserted.size(), c.inserted) << c.what;
        HistoryList followed = before;
        history_changes::apply(change, followed);
        EXPECT_EQ(followed, after) << c.what << ": " << names(followed) << " instead of " << names(after);
    }
}

void land(const HistoryStore& store) {
    // The flush gets the queued edits written, and the loop then runs what they posted to the main
    // context without blocking once nothing is pending. Without both steps cached() and
    // changesSince() could still answer for the time before the edit.
    store.flush();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

HistoryList following(HistorySnapshot list, const HistoryChanges& changes) {
    HistoryList followed = *list;
    // Positions in a change refer to the list as the change before it left it, so they have to be
    // applied oldest first.
    for (const auto& change : changes.changes) history_changes::apply(change, followed);
    return followed;
}

TEST(HistoryChanges, StoreAnnouncesEachOperationUntilTheFileIsReadAgain) {
    test::TempDir dir;
    NotificationCenter center;
    const HistoryStore store(dir.path(), FileOperations::system(), SystemClock::shared(), center);
    EXPECT_FALSE(store.changesSince(nullptr));
    store.update([&](HistoryList& list) { return store.insertVisit(page("a"), list); });
    land(store);
    // The first write read the file: nothing leads to it from a list handed out.
    const auto first = store.cached();
    ASSERT_TRUE(first);
    ASSERT_TRUE(store.changesSince(first));
    EXPECT_TRUE(store.changesSince(first)->changes.empty());

    // Several writes, one of them with three operations: a change per write, in order.
    store.update([&](HistoryList& list) { return store.insertVisit(page("b"), list); });
    land(store);
    store.setTitle("A", *Url::parse("https://a.example/"));
    store.update([&](HistoryList& list) { return store.insertVisit(page("c"), list); });
    // Title, visit and removal land together. From b a they lead to c a, with a now a retitled
    // object, and count as one change after the one that brought b.
    store.remove({*Url::parse("https://b.example/")});
    land(store);
    auto changes = store.changesSince(first);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->list, store.cached());
    ASSERT_EQ(changes->changes.size(), 2u);
    EXPECT_EQ(following(first, *changes), *store.cached());
    EXPECT_EQ(names(*store.cached()), "ca");
    EXPECT_EQ(store.cached()->back()->title, "A");
    // Each change holds only what it touched.
    ASSERT_EQ(changes->changes[0].inserted.size(), 1u);
    // An insertion is a pair of the place in the resulting list and the item; a visit goes to
    // place 0.
    EXPECT_EQ(changes->changes[0].inserted[0].first, 0u);
    EXPECT_EQ(names({changes->changes[0].inserted[0].second}), "b");
    EXPECT_TRUE(changes->changes[0].removed.empty());

    // Written elsewhere: the next write reads the file, and no list handed out before leads to it.
    const auto held = store.cached();
    test::writeText(dir.file("items.json"), R"([{"uuid":"X","type":"url","content":"https://x.example/","lastVisitedAt":0}])");
    store.update([&](HistoryList& list) { return store.insertVisit(page("d"), list); });
    land(store);
    EXPECT_FALSE(store.changesSince(held));
    EXPECT_FALSE(store.changesSince(first));
    EXPECT_EQ(names(*store.cached()), "dx");

    // A change of many items is not kept: the cleared items are let go of, and listeners read the list.
    store.update([](HistoryList& list) {
        // Filled by hand rather than through insertVisit(), so that clearing afterwards removes
        // well over a thousand items in one change.
        for (int i = 0; i < 1200; ++i) list.push_back(page("many" + std::to_string(i), 1));
        return true;
    });
    land(store);
    const auto beforeClearing = store.cached();
    store.update([](HistoryList& list) {
        list.clear();
        return true;
    });
    land(store);
    EXPECT_FALSE(store.changesSince(beforeClearing));
    // The current list still leads to itself, even though the step that produced it was not kept.
    ASSERT_TRUE(store.changesSince(store.cached()));

    // Only the last writes are kept.
    const auto old = store.cached();
    // Landing inside the loop makes twenty separate writes, more than the store keeps, so the
    // trail from the list held before them is broken.
    for (int i = 0; i < 20; ++i) {
        store.update([&, i](HistoryList& list) { return store.insertVisit(page("p" + std::to_string(i)), list); });
        land(store);
    }
    EXPECT_FALSE(store.changesSince(old));
    ASSERT_TRUE(store.changesSince(store.cached()));
}

}  // namespace
}  // namespace quenmar
