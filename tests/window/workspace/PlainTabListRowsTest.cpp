// The plain tab list keeps each tab's row by tab id: opening, closing or renaming a tab changes its own row
// and leaves the others' widgets as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "window/support/GtkTestSupport.h"
#include "workspace/gtk/PlainWorkspaceLayout.h"

namespace quenmar {
namespace {

// Walks depth first, a widget before its children and siblings in order, so rows and labels come
// out in the order the list holds them. The root itself is included.
void collect(Gtk::Widget& widget, std::vector<Gtk::Widget*>& found) {
    found.push_back(&widget);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, found);
}

std::vector<Gtk::Widget*> named(Gtk::Widget& root, const std::string& name) {
    std::vector<Gtk::Widget*> all, found;
    collect(root, all);
    for (auto* widget : all)
        if (widget->get_name().raw() == name) found.push_back(widget);
    return found;
}

// The title label of each row, in order.
std::vector<Gtk::Label*> titleLabels(Gtk::Widget& root) {
    // A title is told from a row's other labels only by its ellipsis at the end. The tests pair
    // labels with rows by position, so a second label with that setting in a row would break them.
    std::vector<Gtk::Widget*> all;
    collect(root, all);
    std::vector<Gtk::Label*> labels;
    for (auto* widget : all)
        if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_ellipsize() == Pango::EllipsizeMode::END) labels.push_back(label);
    return labels;
}

WorkspaceTabSummary tab(const std::string& id) {
    WorkspaceTabSummary summary;
    summary.id = id;
    summary.title = "Title " + id;
    return summary;
}

// Shows fifty tabs, t0 to t49 with t0 selected, in a real window. The tests edit the presentation
// in place and hand it to the layout again, so each update builds on the one before.
class PlainTabListRows : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets only once GTK is up.
        ASSERT_TRUE(test::ensureGtk());
        layout = std::make_unique<PlainWorkspaceLayout>();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(480, 600);
        window->set_child(layout->view());
        for (int i = 0; i < 50; ++i) presentation.tabs.push_back(tab("t" + std::to_string(i)));
        presentation.selectedID = "t0";
        layout->apply(presentation);
        window->present();
    }
    void TearDown() override {
        // The view belongs to the layout, so it is taken out of the window before the window
        // closes.
        window->unset_child();
        window->close();
    }
    std::vector<std::string> titles() {
        std::vector<std::string> texts;
        for (auto* label : titleLabels(layout->view())) texts.push_back(label->get_text().raw());
        return texts;
    }

    std::unique_ptr<PlainWorkspaceLayout> layout;
    std::unique_ptr<Gtk::Window> window;
    WorkspacePresentation presentation;
};

TEST_F(PlainTabListRows, ChangesTouchOnlyTheRowsOfTheTabsChanged) {
    // Widgets are compared by address: a row counts as kept only if the very same object is still
    // in the list.
    const auto before = named(layout->view(), "workspace-tab-row");
    const auto labelsBefore = titleLabels(layout->view());
    ASSERT_EQ(before.size(), 50u);

    // The steps run in order on one presentation: the second closes the tab the first opened at
    // index 20, and the selection of t7 lasts to the end.
    struct Step {
        const char* name;
        std::function<void(WorkspacePresentation&, PresentationChange&)> edit;
    } steps[] = {
        {"a tab opened in the middle", [](auto& p, auto&) { p.tabs.insert(p.tabs.begin() + 20, tab("opened")); }},
        {"a tab closed", [](auto& p, auto&) { p.tabs.erase(p.tabs.begin() + 20); }},
        {"another tab selected", [](auto& p, auto& change) {
             p.selectedID = "t7";
             // Names a change of selection alone, with no tab listed as changed.
             change = {false, true, {}};
         }},
        {"one tab renamed", [](auto& p, auto& change) {
             p.tabs[3].title = "Renamed";
             // Lists only t3, which is still at index 3 here.
             change = {false, false, {"t3"}};
         }},
        // A presentation asked for as a whole, with nothing in it changed.
        {"everything presented again", [](auto&, auto& change) { change = PresentationChange::everything(); }},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Steps that leave the change alone, such as opening and closing, are presented as a
        // whole, and even then the old rows must survive.
        auto change = PresentationChange::everything();
        step.edit(presentation, change);
        layout->update(presentation, change);
        std::vector<std::string> expected;
        for (const auto& shown : presentation.tabs) expected.push_back(shown.title);
        EXPECT_EQ(titles(), expected);
        const auto rows = named(layout->view(), "workspace-tab-row");
        const auto labels = titleLabels(layout->view());
        // The 50 first tabs keep their rows and title labels throughout.
        std::size_t kept = 0;
        // Positions shift while widgets stay: with a tab opened at index 20, the row of t20 is now
        // at 21, so label 21 must be the one first found at 20. The opened tab's row has no
        // original and is skipped.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto original = std::find(before.begin(), before.end(), rows[i]);
            if (original == before.end()) continue;
            ++kept;
            EXPECT_EQ(labels[i], labelsBefore[original - before.begin()]) << presentation.tabs[i].id;
        }
        // With the extra tab open there are 51 rows, but still 50 kept ones.
        EXPECT_EQ(kept, 50u);
        auto* list = dynamic_cast<Gtk::ListBox*>(rows[0]->get_parent());
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->get_selected_row(), nullptr);
        // The selected row's index is looked up in the presentation, so this also fails if rows
        // and tabs fall out of step.
        EXPECT_EQ(presentation.tabs[list->get_selected_row()->get_index()].id, presentation.selectedID);
    }
}

TEST_F(PlainTabListRows, OpeningFiftyTabsOneAtATimeMakesOneRowEach) {
    for (int i = 0; i < 50; ++i) {
        const auto before = named(layout->view(), "workspace-tab-row");
        // Each new tab goes in right after t0, pushing the earlier ones down, and takes the
        // selection.
        presentation.tabs.insert(presentation.tabs.begin() + 1, tab("new" + std::to_string(i)));
        presentation.selectedID = "new" + std::to_string(i);
        layout->update(presentation, PresentationChange::everything());
        const auto after = named(layout->view(), "workspace-tab-row");
        ASSERT_EQ(after.size(), before.size() + 1);
        std::size_t made = 0;
        // One more row in total and just one not there before means that every earlier row was
        // kept.
        for (auto* row : after) made += std::find(before.begin(), before.end(), row) == before.end();
        EXPECT_EQ(made, 1u) << i;
    }
    EXPECT_EQ(titles().size(), 100u);
}

}  // namespace
}  // namespace quenmar
