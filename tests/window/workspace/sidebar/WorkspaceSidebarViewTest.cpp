// The sidebar panel on its own in a window of 280 x 600, driven by the real pointer.
#include <gtest/gtest.h>

#include <cmath>

#include "workspace/chrome/gtk/WorkspaceWindowDragging.h"
#include "workspace/sidebar/SidebarCellLayout.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/SidebarTabRow.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"
#include "../chrome/ChromeInput.h"
#include "../../support/GtkTestSupport.h"

namespace quenmar::test {
namespace {

// Three saved links at the top level, each a 30-point row.
class ThreeSavedRoots : public SavedLinksList {
public:
    ThreeSavedRoots() {
        for (const char* title : {"News", "Docs", "Music"}) {
            auto* label = Gtk::make_managed<Gtk::Label>(title);
            label->set_size_request(-1, 30);
            label->set_xalign(0);
            list_.append(*label);
        }
    }
    Gtk::Widget& outlineView() override { return list_; }
    int rootCount() const override { return 3; }
    int rowCount() const override { return 3; }
    void setQuery(const std::string&) override {}
    Glib::RefPtr<Gio::MenuModel> contextMenuForEmptyArea() override { return {}; }
    void createFolder() override {}
    std::optional<Gdk::Rectangle> iconFrame(const std::string&) override { return std::nullopt; }

private:
    Gtk::ListBox list_;
};

struct Frame {
    int x, y, width, height;
    bool operator==(const Frame&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Frame& f) {
    return out << "(" << f.x << ", " << f.y << ", " << f.width << ", " << f.height << ")";
}

// The widget's allocation (its border box) in the ancestor's coordinates.
Frame frameIn(Gtk::Widget& widget, Gtk::Widget& ancestor) {
    const auto a = widget.get_allocation();
    double x = 0, y = 0;
    if (auto* parent = widget.get_parent()) parent->translate_coordinates(ancestor, a.get_x(), a.get_y(), x, y);
    return {int(std::lround(x)), int(std::lround(y)), a.get_width(), a.get_height()};
}

// A frame of the layout (y upwards) in GTK coordinates of a panel of the given height.
Frame flipped(const Rect& r, double height) {
    return {int(r.x), int(height - r.y - r.height), int(r.width), int(r.height)};
}

class WorkspaceSidebarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureGtk());
        settings = Gtk::Settings::get_default();
        darkBefore = settings->property_gtk_application_prefer_dark_theme().get_value();
        doubleClickBefore = settings->property_gtk_titlebar_double_click().get_value();
        window = std::make_unique<Gtk::Window>();
        window->set_decorated(false);
        window->set_default_size(280, 600);
        window->set_resizable(false);
        panel = Gtk::make_managed<WorkspaceSidebarView>(std::make_unique<ThreeSavedRoots>());
        window->set_child(*panel);
        for (int i = 0; i < 10; ++i) {
            WorkspaceTabSummary tab;
            tab.id = "T" + std::to_string(i);
            tab.title = "Tab number " + std::to_string(i);
            tab.detail = "example.com/" + std::to_string(i);
            tab.isPrivate = i == 3;
            panel->allTabs.push_back(tab);
        }
        panel->selectedTabID = "T0";
        panel->showsTabShortcutHints = true;
        panel->applyPins();
        panel->applyTabs();
    }
    void TearDown() override {
        settings->property_gtk_application_prefer_dark_theme() = darkBefore;
        settings->property_gtk_titlebar_double_click() = doubleClickBefore;
        window->destroy();
        window.reset();
    }
    void show() {
        // A window mapped under the pointer gets no crossing for it: start with the pointer elsewhere.
        ASSERT_TRUE(xdotool("mousemove 1200 1000"));
        window->present();
        ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !xidOf(*window).empty(); }, 5));
        ASSERT_TRUE(waitUntil([&] { return panel->tabsList().cellAt(2) != nullptr; }, 5));
        ASSERT_TRUE(waitForPaint(*panel));
        letTimePass(0.3);
    }

    Glib::RefPtr<Gtk::Settings> settings;
    bool darkBefore = false;
    Glib::ustring doubleClickBefore;
    std::unique_ptr<Gtk::Window> window;
    WorkspaceSidebarView* panel = nullptr;
};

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
    letTimePass(0.3);
    panel->queue_draw();
    ASSERT_TRUE(waitForPaint(*panel));
    EXPECT_FALSE(screenshotDisplay("sidebar-panel-dark").empty());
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
    letTimePass(0.5);
    EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace quenmar::test
