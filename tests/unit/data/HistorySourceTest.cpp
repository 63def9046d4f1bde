/*
 * Checks how HistorySource tells its observers about a change, using a source without any data and
 * observers that count their notices. An observer may run a hook while it is being told, which
 * lets a test remove observers in the middle of a round. Registration is by object: adding one
 * twice has no further effect, and one removal ends it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "data/HistorySource.h"

namespace quenmar {
namespace {

class HistorySourceUnderTest final : public HistorySource {
public:
    void load(std::function<void(HistorySnapshot)> done) override { done(nullptr); }
    HistorySnapshot cached() const override { return nullptr; }
    std::optional<HistoryChanges> changesSince(const HistorySnapshot&) const override { return std::nullopt; }
    void remove(const std::vector<Url>&) override {}
    void clear(std::optional<int>) override {}
    void announce() { notifyObservers(); }
};

class HistoryNoticeCounter final : public HistoryObserver {
public:
    void historyDidChange() override {
        ++notices;
        // Counted before the hook runs, so an observer that removes itself there still has this
        // notice on record. An empty std::function would throw if called.
        if (then) then();
    }
    int notices = 0;
    std::function<void()> then;
};

TEST(HistorySource, TellsEachRegisteredObserverOncePerNotice) {
    HistorySourceUnderTest history;
    HistoryNoticeCounter first, second, never;
    history.addObserver(first);
    history.addObserver(second);
    history.addObserver(first);  // registering twice does not tell twice
    history.announce();
    EXPECT_EQ(first.notices, 1);
    EXPECT_EQ(second.notices, 1);
    EXPECT_EQ(never.notices, 0);

    history.removeObserver(first);
    history.announce();
    EXPECT_EQ(first.notices, 1);
    EXPECT_EQ(second.notices, 2);
}

TEST(HistorySource, AnObserverRemovedWhileOthersAreToldIsNotTold) {
    HistorySourceUnderTest history;
    HistoryNoticeCounter remover, removed;
    // The remover is registered first and so told first, which leaves the other still waiting for
    // its notice when it is removed.
    remover.then = [&] { history.removeObserver(removed); };
    history.addObserver(remover);
    history.addObserver(removed);
    history.announce();
    EXPECT_EQ(remover.notices, 1);
    EXPECT_EQ(removed.notices, 0);

    // One that removes itself while told stays removed, and the others are still told.
    HistoryNoticeCounter self, after;
    self.then = [&] { history.removeObserver(self); };
    history.addObserver(self);
    history.addObserver(after);
    history.announce();
    history.announce();
    EXPECT_EQ(self.notices, 1);
    EXPECT_EQ(after.notices, 2);
}

}  // namespace
}  // namespace quenmar
