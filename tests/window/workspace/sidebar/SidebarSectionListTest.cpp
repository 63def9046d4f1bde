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
    std::vector<SidebarListRow> rows;
    for (const auto& id : ids) {
        SidebarListRow row;
        row.id = id;
        row.content.key = "tab:" + id;
        row.content.name = "Tab " + id;
        rows.push_back(row);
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

}  // namespace
}  // namespace quenmar::test
