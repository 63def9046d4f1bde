// One sidebar list given new rows: the rows kept at both ends keep their cells (the ones after a change
// move to their new places with their content), and only the changed middle gets new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "workspace/sidebar/gtk/SidebarSectionList.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "../../support/GtkTestSupport.h"

namespace quenmar::test {
namespace {

std::vector<SidebarListRow> rowsFor(const std::vector<std::string>& ids) {
    std::vector<SidebarListRow> rows(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        rows[i].id = ids[i];
        rows[i].content.key = "tab:" + ids[i];
        rows[i].content.name = "Tab " + ids[i];
    }
    return rows;
}

TEST(SidebarSectionListTest, NewRowsReplaceOnlyTheChangedMiddle) {
    ASSERT_TRUE(ensureGtk());
    struct Case {
        const char* name;
        std::vector<std::string> after;
        std::vector<std::string> keptIds;  // rows whose cells must be the same widgets as before
    };
    const std::vector<std::string> before = {"a", "b", "c", "d", "e"};
    const std::vector<Case> cases = {
        {"one inserted in the middle", {"a", "b", "x", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
        {"two appended", {"a", "b", "c", "d", "e", "x", "y"}, {"a", "b", "c", "d", "e"}},
        {"one inserted first", {"x", "a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
        {"one removed", {"a", "b", "d", "e"}, {"a", "b", "d", "e"}},
        {"one replaced", {"a", "b", "x", "d", "e"}, {"a", "b", "d", "e"}},
        {"all replaced", {"v", "w"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gtk::Window window;
        window.set_default_size(280, 500);
        SidebarSectionList list(40, "Tabs");
        window.set_child(list.scrollView());
        list.setRows(rowsFor(before));
        window.present();
        ASSERT_TRUE(waitUntil([&] { return list.cellAt(4) && list.cellAt(4)->get_mapped(); }));
        std::map<std::string, SidebarTabCell*> cellsBefore;
        for (int i = 0; i < int(before.size()); ++i) cellsBefore[before[std::size_t(i)]] = list.cellAt(i);

        EXPECT_TRUE(list.setRows(rowsFor(c.after)));
        const int last = int(c.after.size()) - 1;
        ASSERT_TRUE(waitUntil([&] {
            auto* cell = list.cellAt(last);
            return cell && cell->get_mapped() && cell->content().name == "Tab " + c.after.back();
        }));
        for (int i = 0; i < int(c.after.size()); ++i) {
            const auto& id = c.after[std::size_t(i)];
            auto* cell = list.cellAt(i);
            ASSERT_NE(cell, nullptr) << id;
            EXPECT_EQ(cell->content().name, "Tab " + id) << "row " << i;
            const bool kept = std::find(c.keptIds.begin(), c.keptIds.end(), id) != c.keptIds.end();
            if (kept) {
                EXPECT_EQ(cell, cellsBefore[id]) << id << " kept its cell";
            }
        }
        EXPECT_EQ(list.count(), int(c.after.size()));
        window.set_child(*Gtk::make_managed<Gtk::Label>());
    }
}

// Any tab's change fills the list again with every row: rows whose content is the same are left as they are.
TEST(SidebarSectionListTest, ANewTitleTouchesOnlyItsOwnRow) {
    ASSERT_TRUE(ensureGtk());
    Gtk::Window window;
    window.set_default_size(280, 500);
    SidebarSectionList list(40, "Tabs");
    window.set_child(list.scrollView());
    const std::vector<std::string> ids = {"a", "b", "c", "d"};
    list.setRows(rowsFor(ids));
    window.present();
    ASSERT_TRUE(waitUntil([&] { return list.cellAt(3) && list.cellAt(3)->get_mapped(); }));
    std::vector<int> notified(ids.size(), 0);
    std::vector<gulong> handlers;
    const auto counter = +[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto* cell = list.cellAt(int(i));
        for (auto* object : {G_OBJECT(cell->nameLabel().gobj()), G_OBJECT(cell->symbol().gobj())})
            handlers.push_back(g_signal_connect(object, "notify", G_CALLBACK(counter), &notified[i]));
    }

    auto rows = rowsFor(ids);
    rows[2].content.name = "Renamed";
    EXPECT_FALSE(list.setRows(rows));
    EXPECT_EQ(list.cellAt(2)->nameLabel().get_text(), "Renamed");
    EXPECT_GT(notified[2], 0);
    for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(notified[i], 0) << ids[i];

    // The same rows again change nothing at all.
    notified.assign(ids.size(), 0);
    EXPECT_FALSE(list.setRows(rows));
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(notified[i], 0) << ids[i];
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto* cell = list.cellAt(int(i));
        g_signal_handler_disconnect(cell->nameLabel().gobj(), handlers[2 * i]);
        g_signal_handler_disconnect(cell->symbol().gobj(), handlers[2 * i + 1]);
    }
    window.set_child(*Gtk::make_managed<Gtk::Label>());
}

// A search over a long history lists a row per visit: the view gets them in parts, so that no turn of the
// main loop makes hundreds of row widgets, and ends with every row; a row far down is reachable at once.
TEST(SidebarSectionListTest, ALongListReachesTheViewInPartsAndEveryRowIsReachable) {
    ASSERT_TRUE(ensureGtk());
    Gtk::Window window;
    window.set_default_size(280, 500);
    SidebarSectionList list(40, "History");
    window.set_child(list.scrollView());
    list.setRows(rowsFor({"a", "b"}));
    window.present();
    ASSERT_TRUE(waitUntil([&] { return list.cellAt(1) && list.cellAt(1)->get_mapped(); }));
    const auto shown = [&]() -> guint { return g_list_model_get_n_items(G_LIST_MODEL(list.listView().get_model()->gobj())); };

    // Several parts of the largest size, and thousands of screens.
    constexpr int kRows = 30'000;
    std::vector<std::string> ids;
    for (int i = 0; i < kRows; ++i) ids.push_back(std::to_string(i));
    EXPECT_TRUE(list.setRows(rowsFor(ids)));
    EXPECT_EQ(list.count(), kRows);
    EXPECT_LT(shown(), 100u) << "the first part is about a screenful";
    ASSERT_TRUE(waitUntil([&] { return shown() == guint(kRows + 2); })) << shown();
    ASSERT_TRUE(waitUntil([&] { return list.cellAt(0) && list.cellAt(0)->content().name == "Tab 0"; })) << "first row not shown";

    // Replaced by another long list, a far row is selected and shown before the rest has reached the view.
    for (auto& id : ids) id += "x";
    EXPECT_TRUE(list.setRows(rowsFor(ids)));
    ASSERT_LT(shown(), guint(kRows));
    list.select(kRows - 1);
    list.scrollToRow(kRows - 1);
    EXPECT_EQ(shown(), guint(kRows + 2));
    EXPECT_EQ(list.selectedRow(), kRows - 1);
    // Scrolled as far as the row's place once the list has its new height, not stopped at the old one.
    auto adjustment = list.scrollView().get_vadjustment();
    EXPECT_TRUE(waitUntil([&] { return adjustment->get_value() >= 40.0 * kRows - adjustment->get_page_size(); }))
        << adjustment->get_value() << " of " << adjustment->get_upper();

    // And a short list after a long one shows only its own rows.
    EXPECT_TRUE(list.setRows(rowsFor({"p", "q"})));
    EXPECT_EQ(shown(), 4u);
    ASSERT_TRUE(waitUntil([&] { return list.cellAt(1) && list.cellAt(1)->get_mapped() && list.cellAt(1)->content().name == "Tab q"; }))
        << "second short row not shown";
    EXPECT_EQ(list.selectedRow(), std::nullopt);
    window.set_child(*Gtk::make_managed<Gtk::Label>());
}

}  // namespace
}  // namespace quenmar::test
