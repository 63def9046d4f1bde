#include <gtest/gtest.h>

#include "data/HistoryStore.h"
#include "foundation/JsonConventions.h"
#include "foundation/Scheduler.h"
#include "open/QuickOpenHistoryIndex.h"
#include "open/QuickOpenResults.h"

namespace quenmar {
namespace {

QMItemRef page(int number) {
    auto item = std::make_shared<QMItem>("uuid-" + std::to_string(number), "url", "https://site" + std::to_string(number) + ".example/");
    item->title = "Page " + std::to_string(number);
    return item;
}

HistorySnapshot pages(int count) {
    HistoryList list;
    for (int i = 0; i < count; ++i) list.push_back(page(i));
    return std::make_shared<const HistoryList>(std::move(list));
}

// Hears the index's announcements while it lives.
class QuickOpenAnnouncements final : public QuickOpenHistoryObserver {
public:
    QuickOpenAnnouncements(QuickOpenHistoryIndex& index, std::function<void()> heard) : index_(index), heard_(std::move(heard)) {
        index_.addObserver(*this);
    }
    ~QuickOpenAnnouncements() { index_.removeObserver(*this); }
    void quickOpenHistoryDidChange() override { heard_(); }

private:
    QuickOpenHistoryIndex& index_;
    std::function<void()> heard_;
};

// A history that changes as the test says, with the change log the store keeps, and a scheduler the
// test turns: what the index hands back to the main loop arrives only then.
class QuickOpenHistoryIndexTest : public ::testing::Test {
protected:
    // The history as the index reads it: the fixture's list and change log.
    class History final : public HistorySource {
    public:
        explicit History(QuickOpenHistoryIndexTest& test) : test_(test) {}
        void load(std::function<void(HistorySnapshot)> done) override {
            ++test_.loads;
            done(test_.list);
        }
        HistorySnapshot cached() const override { return test_.list; }
        std::optional<HistoryChanges> changesSince(const HistorySnapshot& from) const override { return test_.log.since(from); }
        void remove(const std::vector<Url>&) override {}
        void clear(std::optional<int>) override {}
        void announce() { notifyObservers(); }

    private:
        QuickOpenHistoryIndexTest& test_;
    };
    // A change to the list as the history writer makes it: logged, sealed, announced.
    void change(const std::function<void(HistoryList&)>& edit) {
        HistoryList next = *list;
        edit(next);
        log.record(history_changes::between(*list, next));
        auto after = std::make_shared<const HistoryList>(std::move(next));
        log.seal(list, after);
        list = after;
        history.announce();
    }
    // Lets the worker finish and the main loop take what it handed back.
    void settle() {
        index.waitUntilIdle();
        scheduler.runDue();
    }
    std::vector<std::string> titles(const std::string& typed) {
        QuickOpenIndex matcher;
        matcher.setHistory(index.current());
        std::vector<std::string> found;
        for (const auto& row : matcher.results(typed).rows()) {
            if (row->source == QuickOpenSource::recent) found.push_back(row->item->title.value_or(""));
        }
        return found;
    }

    HistorySnapshot list = pages(3);
    HistoryChangeLog log;
    int loads = 0;
    History history{*this};
    ManualScheduler scheduler;
    QuickOpenHistoryIndex index{history, scheduler};
};

TEST_F(QuickOpenHistoryIndexTest, NothingIsReadOrPreparedUntilAPanelAsks) {
    change([](HistoryList& l) { l.insert(l.begin(), page(10)); });
    settle();
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(index.current()->size(), 0u);

    int announced = 0;
    QuickOpenAnnouncements token(index, [&] { ++announced; });
    index.prepare({});
    settle();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(index.current()->isComplete());
    EXPECT_EQ(titles("page"), (std::vector<std::string>{"Page 10", "Page 0", "Page 1", "Page 2"}));
}

TEST_F(QuickOpenHistoryIndexTest, FollowsTheChangeRecordsKeepingWhatDidNotChange) {
    index.prepare({});
    settle();
    const auto before = index.current();
    change([](HistoryList& l) { SystemService::insertVisit(page(2), l, fromReferenceSeconds(5)); });
    change([](HistoryList& l) { SystemService::setHistoryTitle("Renamed", *Url::parse("https://site0.example/"), l); });
    settle();
    const auto after = index.current();
    ASSERT_NE(after, before);
    EXPECT_EQ(after->source(), list);
    EXPECT_EQ(titles(""), (std::vector<std::string>{"Page 2", "Renamed", "Page 1"}));
    // Prepared once: the unchanged item keeps its row.
    EXPECT_EQ(after->entries()[2].row, before->entries()[1].row);
    EXPECT_EQ(loads, 1);

    // Changes it no longer knows the way to (an unlogged list): the latest list is prepared whole.
    list = pages(2);
    history.announce();
    settle();
    EXPECT_EQ(titles(""), (std::vector<std::string>{"Page 0", "Page 1"}));
}

TEST_F(QuickOpenHistoryIndexTest, ALongHistoryComesMostRecentFirstThenWhole) {
    list = pages(20'000);
    std::vector<std::pair<std::size_t, bool>> seen;
    QuickOpenAnnouncements token(index, [&] { seen.emplace_back(index.current()->size(), index.current()->isComplete()); });
    index.prepare({});
    settle();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), std::make_pair(std::size_t(250), false));
    EXPECT_EQ(seen.back(), std::make_pair(std::size_t(20'000), true));
    // A change then follows the whole.
    change([](HistoryList& l) { l.insert(l.begin(), page(-1)); });
    settle();
    EXPECT_EQ(index.current()->size(), 20'001u);
    EXPECT_EQ(titles("page -1"), std::vector<std::string>{"Page -1"});
}

TEST_F(QuickOpenHistoryIndexTest, OtherSearchSettingsPrepareTheHistoryAgain) {
    list = std::make_shared<const HistoryList>(HistoryList{std::make_shared<QMItem>("uuid-w", "url", "weather")});
    index.prepare({SearchEngine::google, ""});
    settle();
    const auto google = index.current()->entries().at(0).row->faviconURL;
    index.prepare({SearchEngine::duckDuckGo, ""});
    settle();
    const auto duck = index.current()->entries().at(0).row->faviconURL;
    ASSERT_TRUE(google && duck);
    EXPECT_NE(google->host(), duck->host());
    EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace quenmar
