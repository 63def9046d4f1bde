// The sidebar panel on its own in a window of 280 x 600, driven by the real pointer.
#include <gtest/gtest.h>

#include <cmath>

#include "workspace/chrome/gtk/WorkspaceWindowDragging.h"
#include "workspace/sidebar/SidebarCellLayout.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/SidebarTabRow.h"
#include "SidebarPanelFixture.h"

namespace quenmar::test {
namespace {

TEST_F(WorkspaceSidebarViewTest, SectionsSitWhereTheLayoutPutsThem) {
    show();
    ASSERT_EQ(panel->get_width(), 280);
    ASSERT_EQ(panel->get_height(), 600);
    const auto& l = panel->sectionLayout();
    // The worked example: ten tabs of 40 points above three saved links.
    EXPECT_EQ(frameIn(panel->tabsList().scrollView(), *panel), (Frame{6, 0, 268, 390}));
    EXPECT_EQ(frameIn(panel->savedHeading(), *panel), (Frame{16, 400, 216, 18}));
    ASSERT_TRUE(l.saved.shown);
    EXPECT_EQ(frameIn(panel->savedScrollView(), *panel), (Frame{6, 422, 268, 178}));
    EXPECT_TRUE(panel->savedScrollView().fadesUnderSearch());
    EXPECT_EQ(frameIn(panel->searchBar(), *panel), flipped(l.searchBar, 600));
    EXPECT_EQ(frameIn(panel->searchBar(), *panel), (Frame{16, 552, 204, 36}));
    EXPECT_EQ(frameIn(panel->extensionsButton(), *panel), (Frame{228, 552, 36, 36}));
    EXPECT_FALSE(panel->historyList().scrollView().get_child_visible());
    EXPECT_FALSE(panel->pinnedList().scrollView().get_child_visible());
    // The tab list fades under the toolbar only; the Saved list, the lowest one, under the search bar.
    EXPECT_TRUE(panel->tabsList().scrollView().fadesUnderToolbar());
    EXPECT_FALSE(panel->tabsList().scrollView().fadesUnderSearch());
    // The first row starts below the 52-point toolbar band (the spacer row).
    waitUntil([&] { return frameIn(*panel->tabsList().cellAt(0), *panel).y == 52; }, 5);
    EXPECT_EQ(frameIn(*panel->tabsList().cellAt(0), *panel), (Frame{6, 52, 268, 40}));
    EXPECT_FALSE(panel->backButton().get_sensitive());
}

// The rows stand below the toolbar band from the panel's very first frame: a frame drawn before the spacer rows
// took their height showed the first rows under the toolbar, and the window was drawn again at once.
TEST_F(WorkspaceSidebarViewTest, TheFirstFrameAlreadyHasTheRowsBelowTheToolbar) {
    gtk_widget_realize(GTK_WIDGET(window->gobj()));
    auto clock = window->get_frame_clock();
    ASSERT_TRUE(clock);
    std::vector<int> firstRowTops;
    // Read as the frame is drawn, its layout done.
    auto painted = clock->signal_paint().connect([&] {
        if (auto* cell = panel->tabsList().cellAt(0); cell && cell->get_height() > 0) firstRowTops.push_back(frameIn(*cell, *panel).y);
    });
    show();
    painted.disconnect();
    ASSERT_FALSE(firstRowTops.empty());
    EXPECT_EQ(firstRowTops.front(), 52) << ::testing::PrintToString(firstRowTops);
}

TEST_F(WorkspaceSidebarViewTest, HoverShowsTheCloseButtonWhereTheCellLayoutPutsItAndLeavingHidesIt) {
    int closed = 0;
    std::string closedID;
    panel->onClose = [&](const std::string& id) {
        ++closed;
        closedID = id;
    };
    show();
    auto* cell = panel->tabsList().cellAt(2);
    ASSERT_NE(cell, nullptr);
    auto* row = dynamic_cast<SidebarTabRow*>(cell->get_parent());
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(cell->closeButton().get_visible());

    ASSERT_TRUE(xdotool(moveTo(*cell, cell->get_width() / 2.0, cell->get_height() / 2.0)));
    ASSERT_TRUE(waitUntil([&] { return cell->isHovered() && cell->closeButton().get_visible(); }, 5));
    ASSERT_TRUE(waitForPaint(*panel));
    EXPECT_TRUE(row->isHovered());
    EXPECT_EQ(row->paintedFill(), sidebar::RowFill::tabHover);
    // Close sits 4 points left of the shortcut badge (18 wide, 8 from the right edge), 20 x 20, centred.
    const int w = cell->get_width(), h = cell->get_height();
    EXPECT_EQ(frameIn(cell->closeButton(), *cell), (Frame{w - 50, h / 2 - 10, 20, 20}));
    EXPECT_EQ(frameIn(cell->closeButton(), *cell), flipped(cell->layout().close, h));
    EXPECT_FALSE(screenshotDisplay("sidebar-row-hover").empty());

    // Clicking it closes that tab.
    // Onto the button first, and click once it shows the pointer is over it.
    auto& closeButton = cell->closeButton();
    ASSERT_TRUE(xdotool(moveTo(closeButton, closeButton.get_width() / 2.0, closeButton.get_height() / 2.0)));
    ASSERT_TRUE(waitUntil([&] { return (closeButton.get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT; }, 5));
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }, 5));
    EXPECT_EQ(closedID, "T2");

    // Moving to another row hands the hover over; leaving the window clears it.
    auto* next = panel->tabsList().cellAt(4);
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(xdotool(moveTo(*next, 40, next->get_height() / 2.0)));
    ASSERT_TRUE(waitUntil([&] { return next->isHovered() && !cell->isHovered(); }, 5));
    EXPECT_FALSE(cell->closeButton().get_visible());
    EXPECT_FALSE(row->isHovered());
    ASSERT_TRUE(xdotool("mousemove 900 900"));
    ASSERT_TRUE(waitUntil([&] { return !next->isHovered() && !next->closeButton().get_visible(); }, 5));
}

TEST_F(WorkspaceSidebarViewTest, PrivateRowIsDarkAndBadgesShowTheirNumbers) {
    show();
    auto* privateCell = panel->tabsList().cellAt(3);
    ASSERT_NE(privateCell, nullptr);
    auto* privateRow = dynamic_cast<SidebarTabRow*>(privateCell->get_parent());
    ASSERT_NE(privateRow, nullptr);
    EXPECT_TRUE(privateRow->has_css_class(kSidebarDarkRowClass));
    EXPECT_EQ(privateRow->paintedFill(), sidebar::RowFill::privateUnselected);
    auto* plainRow = dynamic_cast<SidebarTabRow*>(panel->tabsList().cellAt(2)->get_parent());
    EXPECT_FALSE(plainRow->has_css_class(kSidebarDarkRowClass));
    EXPECT_EQ(plainRow->paintedFill(), sidebar::RowFill::none);
    auto* selectedRow = dynamic_cast<SidebarTabRow*>(panel->tabsList().cellAt(0)->get_parent());
    EXPECT_EQ(selectedRow->paintedFill(), sidebar::RowFill::tabActive);

    for (int i = 0; i < 3; ++i) {
        auto* cell = panel->tabsList().cellAt(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->shortcutHint().get_visible()) << i;
        EXPECT_EQ(std::string(cell->shortcutHint().get_text()), std::to_string(i + 1));
        const int w = cell->get_width(), h = cell->get_height();
        EXPECT_EQ(frameIn(cell->shortcutHint(), *cell), (Frame{w - 26, h / 2 - 9, 18, 18})) << i;
    }

    // Light and dark, kept with the run's artefacts.
    EXPECT_FALSE(screenshotDisplay("sidebar-panel-light").empty());
    settings->property_gtk_application_prefer_dark_theme() = true;
    letTimePass(0.3);  // the theme change restyles on its own schedule before the repaint below
    panel->queue_draw();
    ASSERT_TRUE(waitForPaint(*panel));
    EXPECT_FALSE(screenshotDisplay("sidebar-panel-dark").empty());
}

TEST_F(WorkspaceSidebarViewTest, TheSearchPlaceholderShowsWholeAtTheDefaultWidth) {
    window->set_default_size(272, 600);
    show();
    auto* placeholder = drawnLabel(panel->searchField(), "Search tabs and history");
    ASSERT_NE(placeholder, nullptr);
    int minimum = 0, natural = 0, b1 = 0, b2 = 0;
    placeholder->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
    EXPECT_LE(natural, placeholder->get_width());
    EXPECT_FALSE(screenshotDisplay("sidebar-search-placeholder").empty());
}

TEST_F(WorkspaceSidebarViewTest, DoubleClickInTheTopBandAsksForTheTitleBarAction) {
    settings->property_gtk_titlebar_double_click() = "minimize";
    std::vector<TitleBarDoubleClick> asked;
    panel->performTitleBarDoubleClick = [&](Gtk::Window& w) { asked.push_back(workspace_window_dragging::doubleClickAction(w)); };
    show();
    // Empty space of the band, over the top of the tab list (which lets the click through there).
    ASSERT_TRUE(xdotool(moveTo(*panel, 190, 12) + " click --repeat 2 --delay 60 1"));
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }, 5));
    EXPECT_EQ(asked.front(), TitleBarDoubleClick::minimize);

    // Lower down a double click is the list's.
    ASSERT_TRUE(xdotool(moveTo(*panel, 190, 300) + " click --repeat 2 --delay 60 1"));
    letTimePass(0.5);  // past the double-click time: no second title-bar request
    EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace quenmar::test
