// The quick-open result list's real widget with the real pointer and keyboard: row widgets only for
// the rows in view, placed by the scroll position; clicks, a double click and keys select and open rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "open/QuickOpenLayout.h"
#include "open/gtk/QuickOpenCell.h"
#include "open/gtk/QuickOpenResultsList.h"
#include "../support/GtkTestSupport.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::waitUntil;

std::vector<QuickOpenRowRef> makeRows(int count, const std::string& prefix = "row") {
    std::vector<QuickOpenRowRef> rows;
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<QuickOpenRow>();
        row->title = prefix + " " + std::to_string(i);
        row->detail = "https://" + prefix + std::to_string(i) + ".example/";
        row->symbol = "clock.arrow.circlepath";
        row->identity = row->detail;
        rows.push_back(std::move(row));
    }
    return rows;
}

int cellCount(Gtk::Widget& list) {
    int count = 0;
    for (auto* child = list.get_first_child(); child; child = child->get_next_sibling()) count += dynamic_cast<QuickOpenCell*>(child) ? 1 : 0;
    return count;
}

// Where the widget's top edge stands in the list.
double topInList(Gtk::Widget& widget, Gtk::Widget& list) {
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), inList;
    if (!gtk_widget_compute_point(widget.gobj(), list.gobj(), &origin, &inList)) return -1e9;
    return inList.y;
}

class QuickOpenResultsListWindow : public ::testing::Test, private test::GtkFirst {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk());
        list = Gtk::make_managed<QuickOpenResultsList>();
        rows = makeRows(10'000);
        list->showRows(rows);
        list->onSelectionChanged = [this] { ++selectionChanges; };
        list->onActivate = [this] { activated.push_back(list->selectedRow()); };
        scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller.set_child(*list);
        // Six rows in view, as in the panel's tallest results card.
        scroller.set_size_request(500, static_cast<int>(6 * kQuickOpenRowHeight));
        window.set_child(scroller);
        window.set_resizable(false);
        window.present();
        ASSERT_TRUE(test::waitForPaint(*list));
    }
    void TearDown() override {
        window.destroy();
        test::settleMainLoop();
    }

    // Moves the real pointer to the middle of a row in view and runs the xdotool actions there.
    bool pointAtRow(int row, const std::string& actions) {
        auto* cell = list->cellShowing(row);
        return cell && test::pointAtWidget(*cell, actions);
    }
    double scrollTop() { return scroller.get_vadjustment()->get_value(); }
    // Where the row's widget stands, for failure messages.
    std::string where(int row) {
        auto* cell = list->cellShowing(row);
        if (!cell) return "row " + std::to_string(row) + " has no widget at scroll position " + std::to_string(scrollTop());
        return "row " + std::to_string(row) + " at " + std::to_string(topInList(*cell, *list)) + (cell->get_mapped() ? "" : " (unmapped)") +
               " at scroll position " + std::to_string(scrollTop());
    }

    Gtk::Window window;
    Gtk::ScrolledWindow scroller;
    QuickOpenResultsList* list = nullptr;
    std::vector<QuickOpenRowRef> rows;
    int selectionChanges = 0;
    std::vector<int> activated;
};

TEST_F(QuickOpenResultsListWindow, KeepsWidgetsOnlyForTheRowsInViewWhereverItScrolls) {
    const auto adjustment = scroller.get_vadjustment();
    EXPECT_DOUBLE_EQ(adjustment->get_upper(), 10'000 * kQuickOpenRowHeight);
    EXPECT_DOUBLE_EQ(adjustment->get_page_size(), 6 * kQuickOpenRowHeight);
    const int cells = cellCount(*list);
    EXPECT_LE(cells, 7) << "a widget for every row";
    ASSERT_NE(list->cellShowing(0), nullptr);
    EXPECT_EQ(list->cellShowing(0)->row(), rows[0]);
    // A row's drawing starts inside the row's margin.
    const double inset = topInList(*list->cellShowing(0), *list);
    ASSERT_LT(std::abs(inset), 10);
    EXPECT_EQ(list->cellShowing(6), nullptr);

    // The wheel scrolls; the rows in view are shown where the scroll position puts them.
    ASSERT_TRUE(pointAtRow(2, "click --repeat 3 --delay 80 5"));
    ASSERT_TRUE(waitUntil([&] { return scrollTop() > 0; })) << "the wheel did not scroll";
    ASSERT_TRUE(waitUntil([&] {
        const int first = static_cast<int>(scrollTop() / kQuickOpenRowHeight);
        auto* cell = list->cellShowing(first);
        return cell && cell->get_mapped() && std::abs(topInList(*cell, *list) - inset - (first * kQuickOpenRowHeight - scrollTop())) < 1;
    })) << where(static_cast<int>(scrollTop() / kQuickOpenRowHeight));

    // Far down and back: still only the few widgets, each showing its row at its place.
    for (const double top : {5'000 * kQuickOpenRowHeight + 20, adjustment->get_upper() - adjustment->get_page_size(), 0.0}) {
        adjustment->set_value(top);
        const int first = static_cast<int>(top / kQuickOpenRowHeight);
        ASSERT_TRUE(waitUntil([&] {
            auto* cell = list->cellShowing(first);
            return cell && cell->get_mapped() && std::abs(topInList(*cell, *list) - inset - (first * kQuickOpenRowHeight - top)) < 1;
        })) << top;
        EXPECT_EQ(list->cellShowing(first)->row(), rows[first]);
        EXPECT_EQ(cellCount(*list), cells);
    }

    // Fewer rows than fit, while scrolled far down: back at the top, the scroll bar's range follows.
    adjustment->set_value(9'000 * kQuickOpenRowHeight);
    rows = makeRows(3, "short");
    list->showRows(rows);
    ASSERT_TRUE(waitUntil([&] { return list->cellShowing(2) && list->cellShowing(2)->get_mapped(); }));
    EXPECT_DOUBLE_EQ(scrollTop(), 0);
    EXPECT_DOUBLE_EQ(adjustment->get_upper(), 3 * kQuickOpenRowHeight);
    EXPECT_EQ(list->cellShowing(0)->row()->title, "short 0");
    EXPECT_EQ(list->rowAt(2.5 * kQuickOpenRowHeight), 2);
    EXPECT_EQ(list->rowAt(3.5 * kQuickOpenRowHeight), -1) << "below the last row";
}

// While rows are still to come the scroll range stays: scrolled past the rows listed so far, the place
// shows the rows as they come; once they are all in, the range ends at the last one.
TEST_F(QuickOpenResultsListWindow, RowsStillToComeKeepTheScrollRangeAndShowWhereScrolledTo) {
    const auto adjustment = scroller.get_vadjustment();
    std::vector<QuickOpenRowRef> coming(rows.begin(), rows.begin() + 64);
    list->showRows(coming, nullptr, true);
    ASSERT_TRUE(test::waitForPaint(*list));
    EXPECT_DOUBLE_EQ(adjustment->get_upper(), 10'000 * kQuickOpenRowHeight);
    constexpr int far = 5'000;
    adjustment->set_value(far * kQuickOpenRowHeight);
    ASSERT_TRUE(test::waitForPaint(*list));
    EXPECT_EQ(list->cellShowing(far), nullptr);

    coming.assign(rows.begin(), rows.begin() + 7'000);
    list->rowsAdded(true);
    ASSERT_TRUE(waitUntil([&] { return list->cellShowing(far) && list->cellShowing(far)->get_mapped(); })) << where(far);
    EXPECT_EQ(list->cellShowing(far)->row(), rows[far]);
    EXPECT_DOUBLE_EQ(adjustment->get_upper(), 10'000 * kQuickOpenRowHeight);

    list->rowsAdded(false);
    EXPECT_DOUBLE_EQ(adjustment->get_upper(), 7'000 * kQuickOpenRowHeight);
    EXPECT_DOUBLE_EQ(scrollTop(), far * kQuickOpenRowHeight);
}

// A row put above the others (the typed suggestion) moves the rows in view down a row: each keeps the
// widget that showed it, so only the new row is drawn anew; taken away again, they move back.
TEST_F(QuickOpenResultsListWindow, RowsThatMoveKeepTheirWidgets) {
    std::vector<QuickOpenCell*> before;
    for (int row = 0; row < 5; ++row) before.push_back(list->cellShowing(row));
    ASSERT_EQ(std::count(before.begin(), before.end(), nullptr), 0);
    const std::vector<QuickOpenRowRef> above = makeRows(1, "suggestion");
    list->showRows(above, &rows);
    ASSERT_TRUE(waitUntil([&] { return list->cellShowing(0) && list->cellShowing(0)->row() == above[0] && list->cellShowing(0)->get_mapped(); }));
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(list->cellShowing(row + 1), before[static_cast<std::size_t>(row)]) << "row " << row << " moved to a new widget";
        EXPECT_NEAR(topInList(*list->cellShowing(row + 1), *list), topInList(*list->cellShowing(0), *list) + (row + 1) * kQuickOpenRowHeight, 1);
    }
    list->showRows(rows);
    ASSERT_TRUE(waitUntil([&] { return list->cellShowing(0) && list->cellShowing(0)->row() == rows[0]; }));
    for (int row = 0; row < 5; ++row) EXPECT_EQ(list->cellShowing(row), before[static_cast<std::size_t>(row)]);
}

TEST_F(QuickOpenResultsListWindow, ClicksAndKeysSelectAndADoubleClickOpens) {
    ASSERT_TRUE(pointAtRow(1, "click 1"));
    ASSERT_TRUE(waitUntil([&] { return list->selectedRow() == 1; }));
    EXPECT_EQ(selectionChanges, 1);
    // The cell shows it from the list's next layout.
    EXPECT_TRUE(waitUntil([&] {
        auto* cell = list->cellShowing(1);
        return cell && (cell->get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED;
    }));
    EXPECT_TRUE(list->has_focus()) << "keys go to the list after a click";

    ASSERT_TRUE(pointAtRow(2, "click --repeat 2 --delay 60 1"));
    ASSERT_TRUE(waitUntil([&] { return !activated.empty(); })) << "the double click did not open";
    EXPECT_EQ(activated, std::vector<int>{2});

    struct Case {
        const char* keys;
        int selected;
    };
    const Case cases[] = {
        {"Down", 3}, {"Up Up", 1}, {"End", 9'999}, {"Home", 0}, {"Page_Down", 6}, {"Page_Up", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(test::pressKeys(window, c.keys)) << c.keys;
        ASSERT_TRUE(waitUntil([&] { return list->selectedRow() == c.selected; })) << c.keys << ": " << list->selectedRow();
        // The selected row is scrolled into view and drawn as selected; the one before is not.
        ASSERT_TRUE(waitUntil([&] {
            auto* cell = list->cellShowing(c.selected);
            return cell && cell->get_mapped() && (cell->get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED;
        })) << c.keys;
        int selectedCells = 0;
        for (auto* child = list->get_first_child(); child; child = child->get_next_sibling())
            selectedCells += child->get_mapped() && (child->get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED;
        EXPECT_EQ(selectedCells, 1) << c.keys;
    }
    EXPECT_EQ(activated.size(), 1u) << "keys only select";
}

}  // namespace
}  // namespace quenmar
