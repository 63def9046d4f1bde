// The sidebar panel on its own, driven by the real pointer and keyboard: typing a search lists the
// matching history grouped by day and site with the heading following the scroll, the Clear menu
// reports its age, and tab rows reorder by dragging inside their own list only.
#include <gtest/gtest.h>

#include "foundation/JsonConventions.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"
#include "../chrome/ChromeInput.h"
#include "../../support/GtkTestSupport.h"
#include "support/LocalTime.h"
#include "support/Wait.h"

namespace quenmar::test {
namespace {

using sidebar::WorkspaceRecentSummary;

WorkspaceRecentSummary recentVisit(const std::string& address, const std::string& title, Date at) {
    const auto url = *Url::parse(address);
    return WorkspaceRecentSummary{url, title, nullptr, url.host(), at};
}

class SidebarSearchAndDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureGtk());
        window = std::make_unique<Gtk::Window>();
        window->set_decorated(false);
        window->set_default_size(280, 600);
        window->set_resizable(false);
        panel = Gtk::make_managed<WorkspaceSidebarView>();
        window->set_child(*panel);
        for (const char* title : {"Tab A", "Tab B", "Tab C", "Tab D", "Tab E", "News digest"}) {
            WorkspaceTabSummary tab;
            tab.id = makeUuid();
            tab.title = title;
            tab.detail = "site.example";
            panel->allTabs.push_back(tab);
        }
        WorkspaceTabSummary pinnedTab;
        pinnedTab.id = makeUuid();
        pinnedTab.title = "Pinned mail";
        panel->allPins.push_back(WorkspacePinSummary{makeUuid(), *Url::parse("https://mail.example/"), "Mail", nullptr,
                                                     std::nullopt, std::nullopt, pinnedTab});
        panel->allPins.push_back(WorkspacePinSummary{makeUuid(), *Url::parse("https://docs.example/"), "Docs", nullptr,
                                                     std::nullopt, std::nullopt, std::nullopt});
        panel->selectedTabID = panel->allTabs[0].id;
        panel->onSearchChange = [this] { ++searchChanges; };
        panel->onReorderTab = [this](const std::string& id, int index) { tabMoves.emplace_back(id, index); };
        panel->onReorderPin = [this](const std::string& id, int index) { pinMoves.emplace_back(id, index); };
        panel->applyPins();
        panel->applyTabs();
    }
    void TearDown() override {
        window->destroy();
        window.reset();
    }
    void show() {
        ASSERT_TRUE(xdotool("mousemove 1200 1000"));
        window->present();
        ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !xidOf(*window).empty(); }, 5));
        ASSERT_TRUE(waitUntil([&] { return panel->tabsList().cellAt(4) != nullptr; }, 5));
        ASSERT_TRUE(waitForPaint(*panel));
    }
    void type(const std::string& text) {
        auto& field = panel->searchField();
        ASSERT_TRUE(xdotool(moveTo(field, field.get_width() / 2.0, field.get_height() / 2.0) + " click 1"));
        ASSERT_TRUE(waitUntil([&] { auto* focus = window->get_focus();
            return focus && (focus == &field || focus->is_ancestor(field)); }, 5));
        ASSERT_TRUE(xdotool("type --delay 40 '" + text + "'"));
        ASSERT_TRUE(waitUntil([&] { return std::string(field.get_text()) == text; }, 10));
    }
    // Empties the search with the keyboard.
    void clearSearch() {
        auto& field = panel->searchField();
        field.grab_focus();
        ASSERT_TRUE(waitUntil([&] {
            auto* focus = window->get_focus();
            return focus && (focus == &field || focus->is_ancestor(field));
        }, 5));
        ASSERT_TRUE(xdotool("key ctrl+a BackSpace"));
    }
    // Presses on a tab row, drags past the threshold and waits until the list reports a drag or not.
    std::string pressAndPull(int row) {
        // Wait until the cell of that row is the one drawn there (rows are rebound after a reload).
        auto& list = panel->tabsList();
        const bool placed = waitUntil([&] {
            auto* cell = list.cellAt(row);
            double x = 0, y = 0;
            if (!cell || !cell->translate_coordinates(list.listView(), 60, cell->get_height() / 2.0, x, y)) return false;
            const auto hit = list.rowAtPoint(x, y);
            return hit && hit->first == row;
        }, 10);
        auto* cell = list.cellAt(row);
        if (!placed || !cell) return "no cell";
        const double y = cell->get_height() / 2.0;
        xdotool(moveTo(*cell, 60, y) + " mousedown 1 sleep 0.2 " + moveTo(*cell, 62, y + 6) + " sleep 0.2 " + moveTo(*cell, 64, y + 14));
        return "";
    }
    // The lists' insets follow a layout pass: wait until a row stays where it is across a frame.
    void waitForSettledRows() {
        const auto place = [&] {
            auto* cell = panel->tabsList().cellAt(0);
            double x = -1, y = -1;
            if (cell) cell->translate_coordinates(*panel, 0, 0, x, y);
            return std::make_pair(x, y);
        };
        ASSERT_TRUE(waitUntil([&] {
            const auto before = place();
            return waitForPaint(*panel) && before.second >= 0 && place() == before;
        }, 10));
    }
    // A complete drag of tab row `from` into the gap above tab row `to`.
    void dragTab(int from, int to) {
        waitForSettledRows();
        const int started = panel->tabDragAndDrop().startedDrags();
        ASSERT_EQ(pressAndPull(from), "");
        ASSERT_TRUE(waitUntil([&] { return panel->tabDragAndDrop().startedDrags() == started + 1; }, 10));
        auto* target = panel->tabsList().cellAt(to);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(xdotool(moveTo(*target, 60, 6) + " sleep 0.3 " + moveTo(*target, 60, 8) + " sleep 0.3 mouseup 1"));
        ASSERT_TRUE(waitUntil([&] { return !panel->tabDragAndDrop().isDragging(); }, 10));
        // The drop frame goes with the drag.
        EXPECT_TRUE(waitUntil([&] { return !panel->tabDragAndDrop().showsDropHighlight(); }, 5)) << "the drop frame stays";
    }

    std::unique_ptr<Gtk::Window> window;
    WorkspaceSidebarView* panel = nullptr;
    int searchChanges = 0;
    std::vector<std::pair<std::string, int>> tabMoves, pinMoves;
};

TEST_F(SidebarSearchAndDragTest, TypedQueryListsHistoryByDayAndSiteAndTheHeadingFollowsTheScroll) {
    TimeZone zone("Europe/Berlin");
    const Date now = std::chrono::system_clock::now();
    const Date todayStart = sidebar::historyDay(std::nullopt, now).start;
    const Date threeDaysAgoNoon = todayStart - std::chrono::hours(60);
    const auto olderTitle = sidebar::historyDay(threeDaysAgoNoon, now).title;
    ASSERT_TRUE(olderTitle);
    std::vector<WorkspaceRecentSummary> visits{recentVisit("https://www.news.example/today", "Morning", now - std::chrono::minutes(5)),
                                               recentVisit("https://news.example/sport", "Scores", now - std::chrono::minutes(9)),
                                               recentVisit("https://shop.example/", "Shop", now - std::chrono::minutes(12))};
    for (int i = 0; i < 12; ++i)
        visits.push_back(recentVisit("https://news.example/y" + std::to_string(i), "Yesterday's story " + std::to_string(i),
                               todayStart - std::chrono::hours(2) - std::chrono::minutes(i)));
    for (int i = 0; i < 12; ++i)
        visits.push_back(recentVisit("https://news.example/old" + std::to_string(i), "Old story " + std::to_string(i),
                               threeDaysAgoNoon - std::chrono::minutes(i)));
    panel->applyHistory(visits, now);
    show();
    EXPECT_FALSE(panel->historyList().scrollView().get_child_visible());
    EXPECT_TRUE(panel->clearHistoryButton().get_sensitive());

    type("NEWS");
    ASSERT_TRUE(waitUntil([&] { return searchChanges == 1; }, 10));
    ASSERT_TRUE(waitUntil([&] { return panel->historyList().scrollView().get_child_visible() && panel->historyList().cellAt(0); }, 10));
    // Only the tab whose title matches stays; the pinned site's open tab does not match.
    EXPECT_EQ(panel->tabsList().count(), 1);
    EXPECT_EQ(panel->pinnedList().count(), 0);
    // Today: the site row with its count, no day header; then yesterday's header and site.
    const auto& rows = panel->historySection().rows();
    ASSERT_EQ(rows.size(), 3u + 2 + 12 + 2 + 12);
    EXPECT_EQ(panel->historySection().grouping().rowKey(rows[0]), "domain:today|news.example");
    EXPECT_EQ(panel->historySection().grouping().rowKey(rows[3]), "day:yesterday");
    EXPECT_EQ(panel->historyList().cellAt(0)->content().detail, "(2) news.example");
    ASSERT_TRUE(waitUntil([&] { return drawnLabel(*panel, "Yesterday") != nullptr; }, 5));
    EXPECT_EQ(std::string(panel->historyHeading().get_text()), "History");
    EXPECT_FALSE(screenshotDisplay("sidebar-history-search").empty());
    // The Clear menu's "Older than 7 days" reaches the owner as 7 days.
    std::vector<std::optional<int>> cleared;
    panel->onClearHistory = [&](std::optional<int> days) { cleared.push_back(days); };
    auto& heading = panel->historyHeading();
    ASSERT_TRUE(xdotool(moveTo(heading, 20, heading.get_height() / 2.0)));
    auto* clear = dynamic_cast<Gtk::MenuButton*>(&panel->clearHistoryButton());
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(waitUntil([&] { return clear->get_visible() && clear->get_child_visible() && clear->get_width() > 0; }, 10));
    ASSERT_TRUE(waitForPaint(*panel));
    ASSERT_TRUE(xdotool(moveTo(*clear, clear->get_width() / 2.0, clear->get_height() / 2.0) + " click 1"));
    Gtk::Widget* item = nullptr;
    const bool menuShown = waitUntil([&] { return clear->get_popover() && (item = drawnLabel(*clear->get_popover(), "Older than 7 days")); }, 10);
    if (!menuShown) screenshotDisplay("sidebar-clear-menu-missing");
    ASSERT_TRUE(menuShown);
    ASSERT_TRUE(waitForPaint(*item));
    ASSERT_TRUE(xdotool(moveTo(*item, item->get_width() / 2.0, item->get_height() / 2.0) + " sleep 0.2 click 1"));
    ASSERT_TRUE(waitUntil([&] { return !cleared.empty(); }, 10));
    EXPECT_EQ(cleared, (std::vector<std::optional<int>>{7}));

    // Scrolling with the wheel moves yesterday's header under the top edge: the heading names the day.
    auto& list = panel->historyList().scrollView();
    ASSERT_TRUE(xdotool(moveTo(list, list.get_width() / 2.0, list.get_height() / 2.0)));
    ASSERT_TRUE(waitUntil(
        [&] {
            xdotool("click 5");
            return std::string(panel->historyHeading().get_text()) == "Yesterday";
        },
        20));
    ASSERT_TRUE(waitUntil(
        [&] {
            xdotool("click 5");
            return std::string(panel->historyHeading().get_text()) == *olderTitle;
        },
        30));
    ASSERT_TRUE(waitUntil(
        [&] {
            xdotool("click 4");
            return std::string(panel->historyHeading().get_text()) == "History";
        },
        30));

    // Blanks count as no search: the history rows go and the section hides.
    EXPECT_FALSE(panel->noResultsLabel().get_child_visible()) << "something matched";
    clearSearch();
    ASSERT_TRUE(waitUntil([&] { return panel->historySection().rows().empty() && searchChanges == 2; }, 10));
    EXPECT_EQ(panel->tabsList().count(), 6);
    EXPECT_FALSE(panel->noResultsLabel().get_child_visible()) << "no search";

    // A search that matches nothing says so where the lists were, and the text goes with the search.
    type("zzqx");
    ASSERT_TRUE(waitUntil([&] { return panel->noResultsLabel().get_child_visible() && panel->noResultsLabel().get_mapped(); }, 10))
        << "the empty sidebar does not say that nothing matched";
    EXPECT_EQ(std::string(panel->noResultsLabel().get_text()), "No Results");
    EXPECT_EQ(panel->tabsList().count(), 0);
    EXPECT_GT(panel->noResultsLabel().get_height(), 0);
    EXPECT_FALSE(screenshotDisplay("sidebar-search-no-results").empty());
    clearSearch();
    EXPECT_TRUE(waitUntil([&] { return !panel->noResultsLabel().get_child_visible(); }, 10));
}

// The search bar floats over the end of a long list: a row under it takes no hover from a pointer resting
// on the bar when the rows come back after a search.
TEST_F(SidebarSearchAndDragTest, ARowUnderTheSearchBarTakesNoHoverFromIt) {
    for (int i = 0; i < 14; ++i) {
        WorkspaceTabSummary tab;
        tab.id = makeUuid();
        tab.title = "Number " + std::to_string(i);
        panel->allTabs.push_back(tab);
    }
    panel->applyTabs();
    show();
    type("number");
    ASSERT_TRUE(waitUntil([&] { return panel->tabsList().count() == 14; }, 10));
    clearSearch();
    ASSERT_TRUE(waitUntil([&] { return panel->tabsList().count() == 20; }, 10));
    // The pointer still rests on the search field; let the rows settle under it.
    waitForSettledRows();
    ASSERT_TRUE(waitForPaint(*panel));
    for (int row = 0; row < panel->tabsList().count(); ++row)
        if (auto* cell = panel->tabsList().cellAt(row)) EXPECT_FALSE(cell->isHovered()) << "row " << row << " is hovered under the search bar";
    screenshotDisplay("sidebar-rows-under-search-bar");
}

// A long title runs on under the hover buttons and fades out before them; a short one is drawn whole.
TEST_F(SidebarSearchAndDragTest, ALongTitleFadesOutBeforeTheHoverButtons) {
    panel->allTabs[1].title = "A title far too long to fit beside the close button of its row in the sidebar";
    panel->applyTabs();
    show();
    for (const auto& [row, fades] : {std::pair{1, true}, std::pair{2, false}}) {
        auto* cell = panel->tabsList().cellAt(row);
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(xdotool(moveTo(*cell, 60, cell->get_height() / 2.0)));
        ASSERT_TRUE(waitUntil([&] { return cell->isHovered() && cell->closeButton().get_visible(); }, 5)) << row;
        ASSERT_TRUE(waitForPaint(*cell));
        EXPECT_EQ(cell->fadesOut(cell->nameLabel()), fades) << row;
        if (fades) screenshotDisplay("sidebar-long-title-fade");
    }
}

// A history row's menu copies its address, opens it and deletes what the list shows below it; the last
// row has nothing below to delete.
TEST_F(SidebarSearchAndDragTest, HistoryRowMenusCopyTheAddressAndDeleteWhatFollows) {
    const Date now = std::chrono::system_clock::now();
    panel->applyHistory({recentVisit("https://alpha.example/one", "Plum one", now - std::chrono::minutes(1)),
                         recentVisit("https://alpha.example/two", "Plum two", now - std::chrono::minutes(2)),
                         recentVisit("https://beta.example/x", "Plum bee", now - std::chrono::minutes(3))},
                        now);
    std::vector<std::string> copied, deleted;
    panel->onCopyURL = [&](const Url& url) { copied.push_back(url.str()); };
    panel->onDeleteHistoryBelow = [&](const std::vector<Url>& urls) {
        for (const auto& url : urls) deleted.push_back(url.str());
    };
    show();
    type("plum");
    // The first site's row, its two visits, the second site's row and its visit.
    ASSERT_TRUE(waitUntil([&] { return panel->historySection().rows().size() == 5 && panel->historyList().cellAt(4); }, 10));
    ASSERT_TRUE(waitForPaint(*panel));
    const auto openMenu = [&](int row) -> Gtk::PopoverMenu* {
        auto* cell = dynamic_cast<SidebarTabCell*>(panel->historyList().cellAt(row));
        if (!cell || !xdotool(moveTo(*cell, 60, cell->get_height() / 2.0) + " click 3")) return nullptr;
        if (!waitUntil([&] { return cell->contextMenu() && cell->contextMenu()->get_visible(); }, 10)) return nullptr;
        return waitForPaint(*cell->contextMenu()) ? cell->contextMenu() : nullptr;
    };

    auto* menu = openMenu(1);
    ASSERT_NE(menu, nullptr);
    for (const char* text : {"Copy URL", "Open in New Tab", "Delete Items Below"})
        EXPECT_TRUE(drawnLabel(*menu, text)) << text;
    screenshotDisplay("sidebar-history-row-menu");
    // The rows the deletion changes are made anew, and the menu may go with its row.
    GtkWidget* firstMenu = GTK_WIDGET(menu->gobj());
    g_object_add_weak_pointer(G_OBJECT(firstMenu), reinterpret_cast<gpointer*>(&firstMenu));
    ASSERT_TRUE(clickMenuItem(*menu, "Delete Items Below", [&] { return !deleted.empty(); }));
    EXPECT_EQ(deleted, (std::vector<std::string>{"https://alpha.example/two", "https://beta.example/x"}));

    ASSERT_TRUE(waitUntil([&] { return !firstMenu || !gtk_widget_get_visible(firstMenu); }, 10));
    if (firstMenu) g_object_remove_weak_pointer(G_OBJECT(firstMenu), reinterpret_cast<gpointer*>(&firstMenu));
    menu = openMenu(4);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(drawnLabel(*menu, "Copy URL"));
    EXPECT_FALSE(drawnLabel(*menu, "Delete Items Below")) << "nothing follows the last row";
    ASSERT_TRUE(clickMenuItem(*menu, "Copy URL", [&] { return !copied.empty(); }));
    EXPECT_EQ(copied, (std::vector<std::string>{"https://beta.example/x"}));
}

TEST_F(SidebarSearchAndDragTest, DraggingATabReordersItAndOtherListsOrASearchRefuse) {
    show();
    const auto id = [&](int row) { return panel->allTabs[std::size_t(row)].id; };
    // Row 0 into the gap above row 3 lands at index 2.
    dragTab(0, 3);
    ASSERT_TRUE(waitUntil([&] { return !tabMoves.empty(); }, 10));
    EXPECT_EQ(tabMoves, (std::vector<std::pair<std::string, int>>{{id(0), 2}}));

    // A tab dropped on the pinned list: a drag, but nothing is reordered.
    ASSERT_TRUE(panel->pinnedList().scrollView().get_child_visible());
    const int started = panel->tabDragAndDrop().startedDrags();
    ASSERT_EQ(pressAndPull(1), "");
    ASSERT_TRUE(waitUntil([&] { return panel->tabDragAndDrop().startedDrags() == started + 1; }, 10));
    auto* pinCell = panel->pinnedList().cellAt(1);
    ASSERT_NE(pinCell, nullptr);
    ASSERT_TRUE(xdotool(moveTo(*pinCell, 60, 10) + " sleep 0.3 " + moveTo(*pinCell, 60, 12) + " sleep 0.3 mouseup 1"));
    ASSERT_TRUE(waitUntil([&] { return !panel->tabDragAndDrop().isDragging(); }, 10));
    EXPECT_TRUE(waitUntil([&] { return !panel->pinDragAndDrop().showsDropHighlight() && !panel->tabDragAndDrop().showsDropHighlight(); }, 5));
    // A following drag inside the tab list still works: the refused drop was handled and called nothing.
    dragTab(4, 1);
    ASSERT_TRUE(waitUntil([&] { return tabMoves.size() == 2; }, 10));
    EXPECT_EQ(tabMoves.back(), (std::pair<std::string, int>{id(4), 1}));
    EXPECT_TRUE(pinMoves.empty());

    // With a search that is not blank no drag starts.
    const auto firstRowY = [&] {
        double x = 0, y = -1;
        if (auto* cell = panel->tabsList().cellAt(0)) cell->translate_coordinates(*panel, 0, 0, x, y);
        return y;
    };
    const double restingY = firstRowY();
    type("Tab");
    ASSERT_TRUE(waitUntil([&] { return panel->tabsList().count() == 5 && panel->tabsList().cellAt(4); }, 10));
    ASSERT_TRUE(waitForPaint(*panel));
    const int before = panel->tabDragAndDrop().startedDrags();
    ASSERT_EQ(pressAndPull(0), "");
    auto* target = panel->tabsList().cellAt(3);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(xdotool(moveTo(*target, 60, 8) + " sleep 0.3 mouseup 1"));
    // Back to no search: the next press drags again, so the presses above reached the list.
    clearSearch();
    ASSERT_TRUE(waitUntil([&] { return panel->tabsList().count() == 6 && panel->tabsList().cellAt(4); }, 10));
    // The pinned rows come back over a few frames: press once the tabs are back where they were.
    ASSERT_TRUE(waitUntil([&] { return firstRowY() == restingY; }, 10)) << firstRowY() << " " << restingY;
    dragTab(2, 0);
    ASSERT_TRUE(waitUntil([&] { return tabMoves.size() == 3; }, 10));
    EXPECT_EQ(panel->tabDragAndDrop().startedDrags(), before + 1);
    const auto moved = std::find_if(panel->allTabs.begin(), panel->allTabs.end(), [&](const auto& t) { return t.id == tabMoves.back().first; });
    EXPECT_EQ(moved - panel->allTabs.begin(), 2);
    EXPECT_EQ(tabMoves.back().second, 0);
}

}  // namespace
}  // namespace quenmar::test
