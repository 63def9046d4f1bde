// The sidebar's History section fed from a history the test holds: nothing is read until the user types
// a search, a burst of history changes is read once, a change that lands while a grouping runs is read
// again after it, an answer that comes after the search ended is dropped, and the row's close button
// deletes from the history.
#include <gtest/gtest.h>

#include "foundation/JsonConventions.h"
#include "workspace/sidebar/gtk/SidebarHistoryFeed.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"
#include "../chrome/ChromeInput.h"
#include "../../support/GtkTestSupport.h"
#include "support/Wait.h"

namespace quenmar::test {
namespace {

QMItemRef visit(const std::string& address, const std::string& title, Date at) {
    auto item = std::make_shared<QMItem>(makeUuid(), "url", address);
    item->title = title;
    item->lastVisitedAt = at;
    return item;
}

// The history as the test sets it; groupings wait until the test lets them finish.
class HeldHistory final : public HistorySource {
public:
    HistoryList items;
    int loads = 0;
    std::vector<std::function<void()>> groupings;
    std::vector<std::vector<Url>> removed;

    void load(std::function<void(HistorySnapshot)> done) override {
        ++loads;
        done(std::make_shared<const HistoryList>(items));
    }
    HistorySnapshot cached() const override { return nullptr; }
    std::optional<HistoryChanges> changesSince(const HistorySnapshot&) const override { return std::nullopt; }
    void remove(const std::vector<Url>& urls) override { removed.push_back(urls); }
    void clear(std::optional<int>) override {}
    void announce() { notifyObservers(); }

    SidebarHistoryFeed::Rows rows() {
        SidebarHistoryFeed::Rows rows;
        rows.group = [this](HistorySnapshot history, sidebar::SearchMatcher search, std::function<void(SidebarHistoryRows)> done) {
            groupings.push_back([history, search, done] {
                done(SidebarHistorySection::listRows(sidebar::searchHistory(*history, search, std::chrono::system_clock::now())));
            });
        };
        rows.icon = [](const Url&) { return WorkspaceImage(); };
        return rows;
    }
    // Lets the oldest waiting grouping finish.
    void finishGrouping() {
        ASSERT_FALSE(groupings.empty());
        auto next = std::move(groupings.front());
        groupings.erase(groupings.begin());
        next();
    }
};

class SidebarHistoryFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureGtk());
        const auto now = std::chrono::system_clock::now();
        history.items = {visit("https://walrus.example/two", "Walrus two", now - std::chrono::minutes(1)),
                         visit("https://walrus.example/one", "Walrus one", now - std::chrono::minutes(2)),
                         visit("https://other.example/", "Other", now - std::chrono::minutes(3)),
                         visit("about:blank", "Walrus blank", now - std::chrono::minutes(4))};
        window = std::make_unique<Gtk::Window>();
        window->set_decorated(false);
        window->set_default_size(280, 600);
        window->set_resizable(false);
        panel = Gtk::make_managed<WorkspaceSidebarView>();
        window->set_child(*panel);
        feed = std::make_unique<SidebarHistoryFeed>(*panel, history, history.rows());
        ASSERT_TRUE(xdotool("mousemove 1200 1000"));
        window->present();
        ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !xidOf(*window).empty(); }, 5));
        ASSERT_TRUE(waitForPaint(*panel));
    }
    void TearDown() override {
        feed.reset();
        window->destroy();
        window.reset();
    }
    void focusSearch() {
        auto& field = panel->searchField();
        ASSERT_TRUE(xdotool(moveTo(field, field.get_width() / 2.0, field.get_height() / 2.0) + " click 1"));
        ASSERT_TRUE(waitUntil([&] { auto* focus = window->get_focus();
            return focus && (focus == &field || focus->is_ancestor(field)); }, 5));
    }
    void type(const std::string& text) {
        focusSearch();
        ASSERT_TRUE(xdotool("type --delay 40 '" + text + "'"));
        ASSERT_TRUE(waitUntil([&] { return std::string(panel->searchField().get_text()) == text; }, 10));
        // The field reports its text a moment after the last key.
        ASSERT_TRUE(waitUntil([&] { return panel->isSearching(); }, 10));
    }
    void clearSearch() {
        focusSearch();
        ASSERT_TRUE(xdotool("key ctrl+a BackSpace"));
        ASSERT_TRUE(waitUntil([&] { return !panel->isSearching(); }, 10));
    }
    std::vector<std::string> rowKeys() const {
        std::vector<std::string> keys;
        for (const auto& row : panel->historySection().rows()) keys.push_back(panel->historySection().grouping().rowKey(row));
        return keys;
    }
    // Several changes of the history in one turn of the main loop, as a page load makes them.
    void changeHistory(int times) {
        for (int i = 0; i < times; ++i) history.announce();
    }

    HeldHistory history;
    std::unique_ptr<Gtk::Window> window;
    WorkspaceSidebarView* panel = nullptr;
    std::unique_ptr<SidebarHistoryFeed> feed;
};

TEST_F(SidebarHistoryFeedTest, ReadsTheHistoryOnlyWhileSearchingAndOnceForEachBurstOfChanges) {
    changeHistory(3);
    settleMainLoop();
    EXPECT_EQ(history.loads, 0);

    type("walrus");
    ASSERT_EQ(history.loads, 1);
    history.finishGrouping();
    // A page without a host (the blank page, whose title matches) stands under Other Pages.
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"domain:today|walrus.example", "visit:https://walrus.example/two",
                                                   "visit:https://walrus.example/one", "domain:today|Other Pages", "visit:about:blank"}));
    EXPECT_TRUE(panel->clearHistoryButton().get_sensitive());

    // A visit and its title arrive as separate changes: one read takes both.
    history.items.insert(history.items.begin(), visit("https://walrus.example/three", "Walrus three", std::chrono::system_clock::now()));
    changeHistory(2);
    ASSERT_TRUE(waitUntil([&] { return history.loads == 2; }, 10));
    settleMainLoop();
    EXPECT_EQ(history.loads, 2);
    // Changes while that grouping runs are read once it has landed, not once each.
    history.items.erase(history.items.begin() + 1);
    changeHistory(1);
    settleMainLoop();
    changeHistory(1);
    settleMainLoop();
    EXPECT_EQ(history.loads, 2);
    history.finishGrouping();
    EXPECT_EQ(rowKeys().size(), 6u);
    EXPECT_EQ(history.loads, 3);
    history.finishGrouping();
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"domain:today|walrus.example", "visit:https://walrus.example/three",
                                                   "visit:https://walrus.example/one", "domain:today|Other Pages", "visit:about:blank"}));
    EXPECT_TRUE(history.groupings.empty());

    // Ending the search empties the section; an answer that comes after that shows nothing.
    changeHistory(1);
    ASSERT_TRUE(waitUntil([&] { return history.loads == 4; }, 10));
    clearSearch();
    EXPECT_FALSE(panel->historySection().grouping().hasHistory());
    history.finishGrouping();
    EXPECT_FALSE(panel->historySection().grouping().hasHistory());
    changeHistory(2);
    settleMainLoop();
    EXPECT_EQ(history.loads, 4);

    // Searching again reads the history afresh.
    type("w");
    EXPECT_EQ(history.loads, 5);
    history.finishGrouping();
    EXPECT_EQ(rowKeys().size(), 5u);
}

TEST_F(SidebarHistoryFeedTest, RowsFoundForAnEarlierSearchAreFoundAgainForTheSearchShown) {
    type("walrus");
    // Typed on while the rows for "walrus" are still being found.
    ASSERT_TRUE(xdotool("type --delay 40 ' one'"));
    // The field reports its text a moment after the last key.
    ASSERT_TRUE(waitUntil([&] { return panel->search().query() == "walrus one"; }, 10));
    history.finishGrouping();
    const std::vector<std::string> expected{"domain:today|walrus.example", "visit:https://walrus.example/one"};
    EXPECT_EQ(rowKeys(), expected);
    // The grouping on hand holds every visit, so the new search needs no second read.
    settleMainLoop();
    EXPECT_TRUE(history.groupings.empty());
    EXPECT_EQ(rowKeys(), expected);
}

TEST_F(SidebarHistoryFeedTest, CloseButtonsOfVisitAndSiteRowsDeleteFromTheHistory) {
    type("walrus");
    history.finishGrouping();
    ASSERT_TRUE(waitUntil([&] { return panel->historyList().cellAt(2) && panel->historyList().scrollView().get_child_visible(); }, 10));
    ASSERT_TRUE(waitForPaint(*panel));
    const auto clickClose = [&](int row) {
        auto* cell = panel->historyList().cellAt(row);
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(xdotool(moveTo(*cell, 60, cell->get_height() / 2.0)));
        auto& close = cell->closeButton();
        ASSERT_TRUE(waitUntil([&] { return close.is_drawable() && close.get_width() > 0; }, 10));
        ASSERT_TRUE(waitForPaint(close));
        ASSERT_TRUE(xdotool(moveTo(close, close.get_width() / 2.0, close.get_height() / 2.0) + " click 1"));
    };
    clickClose(2);
    ASSERT_TRUE(waitUntil([&] { return history.removed.size() == 1; }, 10));
    EXPECT_EQ(history.removed[0], std::vector<Url>{*Url::parse("https://walrus.example/one")});
    // The site row takes all its visits of the day.
    clickClose(0);
    ASSERT_TRUE(waitUntil([&] { return history.removed.size() == 2; }, 10));
    EXPECT_EQ(history.removed[1], (std::vector<Url>{*Url::parse("https://walrus.example/two"), *Url::parse("https://walrus.example/one")}));
}

}  // namespace
}  // namespace quenmar::test
