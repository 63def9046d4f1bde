// The top tab strip on its own in an undecorated window, driven by the real pointer and keyboard.
#include <gtest/gtest.h>

#include "workspace/toptabs/gtk/WorkspaceTopTabsView.h"
#include "../chrome/ChromeInput.h"
#include "../../support/GtkTestSupport.h"

namespace quenmar::test {
namespace {

class WorkspaceTopTabsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureGtk());
        settings = Gtk::Settings::get_default();
        darkBefore = settings->property_gtk_application_prefer_dark_theme().get_value();
        window = std::make_unique<Gtk::Window>();
        window->set_decorated(false);
        window->set_default_size(1000, 120);
        window->set_resizable(false);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        strip = Gtk::make_managed<WorkspaceTopTabsView>();
        box->append(*strip);
        auto* page = Gtk::make_managed<Gtk::Label>("page");
        page->set_vexpand(true);
        box->append(*page);
        window->set_child(*box);
        strip->onSelect = [this](const std::string& id) {
            selected.push_back(id);
            selectedID = id;
            present();
        };
        strip->onReselect = [this](const std::string& id) { reselected.push_back(id); };
        strip->onReorderTab = [this](const std::string& id, int to) {
            reorders.emplace_back(id, to);
            // As the window controller would: move it and present again.
            auto it = std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t.id == id; });
            auto tab = *it;
            tabs.erase(it);
            tabs.insert(tabs.begin() + to, tab);
            present();
        };
    }
    void TearDown() override {
        settings->property_gtk_application_prefer_dark_theme() = darkBefore;
        window->destroy();
        window.reset();
    }
    void makeTabs(int count) {
        tabs.clear();
        for (int i = 0; i < count; ++i) {
            WorkspaceTabSummary tab;
            tab.id = "T" + std::to_string(i);
            tab.title = "Tab number " + std::to_string(i);
            tab.detail = "example.com/" + std::to_string(i);
            tab.isPrivate = i == 2;
            tabs.push_back(tab);
        }
        selectedID = "T0";
        present();
    }
    void present() { strip->updateTopTabs(tabs, selectedID); }
    void show() {
        ASSERT_TRUE(xdotool("mousemove 1200 1000"));
        window->present();
        ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !xidOf(*window).empty(); }, 5));
        ASSERT_TRUE(waitUntil([&] { return !strip->visibleTabIDs().empty() && strip->itemFor("T0")->get_width() > 0; }, 5));
        ASSERT_TRUE(waitForPaint(*strip));
    }
    TopTabItem& item(const std::string& id) { return *strip->itemFor(id); }
    // Presses on the item's middle, moves the pointer by dx in steps, and releases.
    bool pressAndMove(TopTabItem& on, double dx, bool release = true) {
        std::string actions = moveTo(on, on.get_width() / 2.0, 20) + " mousedown 1";
        const int steps = std::max(1, int(std::abs(dx) / 10));
        for (int i = 1; i <= steps; ++i) actions += " sleep 0.02 " + moveTo(on, on.get_width() / 2.0 + dx * i / steps, 20);
        if (release) actions += " sleep 0.05 mouseup 1";
        return xdotool(actions);
    }

    Glib::RefPtr<Gtk::Settings> settings;
    bool darkBefore = false;
    std::unique_ptr<Gtk::Window> window;
    WorkspaceTopTabsView* strip = nullptr;
    std::vector<WorkspaceTabSummary> tabs;
    std::string selectedID;
    std::vector<std::string> selected, reselected;
    std::vector<std::pair<std::string, int>> reorders;
};

TEST_F(WorkspaceTopTabsViewTest, APressThatBarelyMovesSelectsAndTheSelectedTabIsReselected) {
    makeTabs(5);
    show();
    ASSERT_TRUE(pressAndMove(item("T3"), 4));
    ASSERT_TRUE(waitUntil([&] { return selected.size() == 1; }, 5));
    EXPECT_EQ(selected.front(), "T3");
    EXPECT_FALSE(strip->isReordering());
    EXPECT_TRUE(item("T3").isSelected());

    ASSERT_TRUE(xdotool(moveTo(item("T3"), 50, 20) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return reselected.size() == 1; }, 5));
    EXPECT_EQ(selected.size(), 1u);
    EXPECT_TRUE(reorders.empty());
}

TEST_F(WorkspaceTopTabsViewTest, AFartherMoveDragsAndEscapePutsTheTabBack) {
    makeTabs(5);
    show();
    const auto before = item("T3").get_allocation();
    ASSERT_TRUE(pressAndMove(item("T3"), -160, false));
    ASSERT_TRUE(waitUntil([&] { return strip->isReordering(); }, 5));
    EXPECT_EQ(item("T3").get_opacity(), 0);  // the floating copy stands in for it
    ASSERT_TRUE(xdotool("key --window " + xidOf(*window) + " Escape"));
    ASSERT_TRUE(waitUntil([&] { return !strip->isReordering(); }, 5));
    ASSERT_TRUE(xdotool("mouseup 1"));
    letTimePass(0.1);
    EXPECT_TRUE(reorders.empty());
    EXPECT_TRUE(selected.empty());  // neither the drag nor its release selects
    EXPECT_EQ(item("T3").get_opacity(), 1);
    ASSERT_TRUE(waitUntil([&] { return item("T3").get_allocation().get_x() == before.get_x(); }, 5));
}

TEST_F(WorkspaceTopTabsViewTest, DraggingPastTheNeighboursReordersTheTab) {
    makeTabs(5);
    show();
    // Tabs are 140 wide here: two slots to the left.
    const double width = item("T3").get_width();
    ASSERT_TRUE(pressAndMove(item("T3"), -2 * width));
    ASSERT_TRUE(waitUntil([&] { return reorders.size() == 1; }, 5));
    EXPECT_EQ(reorders.front(), (std::pair<std::string, int>{"T3", 1}));
    EXPECT_FALSE(strip->isReordering());
    EXPECT_EQ(strip->visibleTabIDs(), (std::vector<std::string>{"T0", "T3", "T1", "T2", "T4"}));
    EXPECT_TRUE(selected.empty());
}

TEST_F(WorkspaceTopTabsViewTest, TwentyTabsOverflowIntoMoreTabsWhichSelectsAHiddenOne) {
    makeTabs(20);
    show();
    ASSERT_TRUE(strip->overflowButton().get_visible());
    ASSERT_LT(strip->visibleTabIDs().size(), 20u);
    EXPECT_EQ(strip->firstHiddenTabID(), "T" + std::to_string(strip->visibleTabIDs().size()));
    ASSERT_TRUE(clickWidget(strip->overflowButton()));
    ASSERT_TRUE(waitUntil([&] { return strip->overflowList() && strip->overflowList()->get_mapped(); }, 5));
    auto* list = strip->overflowList();
    EXPECT_EQ(drawnLabel(*list, "Tab number 0"), nullptr);  // shown in the strip, so not listed
    auto* hidden = drawnLabel(*list, "Tab number 15");
    ASSERT_NE(hidden, nullptr);
    ASSERT_TRUE(waitForPaint(*hidden));
    EXPECT_FALSE(screenshotDisplay("top-tabs-more-tabs").empty());
    ASSERT_TRUE(xdotool(moveTo(*hidden, 10, hidden->get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return selected.size() == 1; }, 5));
    EXPECT_EQ(selected.front(), "T15");
    // The next presentation brings the chosen tab into view.
    ASSERT_TRUE(waitUntil([&] {
        const auto& ids = strip->visibleTabIDs();
        return std::find(ids.begin(), ids.end(), "T15") != ids.end();
    }, 5));
}

TEST_F(WorkspaceTopTabsViewTest, TheCloseButtonShowsOnlyUnderThePointer) {
    makeTabs(3);
    std::vector<std::string> closed;
    strip->onClose = [&](const std::string& id) { closed.push_back(id); };
    show();
    auto& tab = item("T1");
    EXPECT_FALSE(tab.closeButton().get_visible());
    ASSERT_TRUE(xdotool(moveTo(tab, 60, 20)));
    ASSERT_TRUE(waitUntil([&] { return tab.closeButton().get_visible() && tab.closeButton().get_mapped(); }, 5));
    EXPECT_FALSE(item("T0").closeButton().get_visible());
    // No separator beside the hovered tab nor beside the selected one.
    EXPECT_EQ(strip->separatorsShown(), (std::vector<bool>{false, false}));
    ASSERT_TRUE(clickWidget(tab.closeButton()));
    ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }, 5));
    EXPECT_EQ(closed.front(), "T1");
    ASSERT_TRUE(xdotool("mousemove 1200 1000"));
    ASSERT_TRUE(waitUntil([&] { return !tab.closeButton().get_visible(); }, 5));
    EXPECT_TRUE(selected.empty());
}

TEST_F(WorkspaceTopTabsViewTest, WhatNobodyHandlesIsNotOffered) {
    makeTabs(3);
    strip->onReorderTab = nullptr;
    show();
    auto& tab = item("T1");
    ASSERT_TRUE(xdotool(moveTo(tab, 60, 20)));
    ASSERT_TRUE(waitUntil([&] { return tab.hovering(); }, 5));
    letTimePass(0.1);
    EXPECT_FALSE(tab.closeButton().get_visible());  // no close handler
    // No reorder handler: the drag is refused, and the refused press does not select either.
    ASSERT_TRUE(pressAndMove(tab, 150));
    letTimePass(0.2);
    EXPECT_FALSE(strip->isReordering());
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(tab.get_opacity(), 1);
}

TEST_F(WorkspaceTopTabsViewTest, DownloadsAndUpdateButtonsTakeTheirPlaceBeforeTheTabs) {
    makeTabs(3);
    show();
    const int firstTab = item("T0").get_allocation().get_x();
    strip->updateDownloadsButton(true, 2, 0.424, false);
    strip->setUpdateVersion(std::string("2.1"));
    ASSERT_TRUE(waitUntil([&] { return strip->downloadsButton().get_mapped() && strip->updateButton().get_mapped(); }, 5));
    ASSERT_TRUE(waitUntil([&] { return item("T0").get_allocation().get_x() == firstTab + 2 * 28; }, 5));
    EXPECT_EQ(std::string(strip->downloadsButton().get_tooltip_text()), "Active downloads: 2 · 42%");
    EXPECT_TRUE(strip->downloadsButton().has_css_class("qm-sidebar-success"));
    EXPECT_EQ(strip->downloadsButton().progress(), 0.424);
    EXPECT_EQ(std::string(strip->updateButton().get_tooltip_text()), "Install Quenmar 2.1 and relaunch");

    // Finished but highlighted: green, no ring, the plain name.
    strip->updateDownloadsButton(true, 0, 1.0, true);
    EXPECT_EQ(strip->downloadsButton().progress(), std::nullopt);
    EXPECT_TRUE(strip->downloadsButton().has_css_class("qm-sidebar-success"));
    EXPECT_EQ(std::string(strip->downloadsButton().get_tooltip_text()), "Downloads");
    strip->setUpdateVersion(std::nullopt);
    strip->updateDownloadsButton(false, 0, std::nullopt, false);
    ASSERT_TRUE(waitUntil([&] { return item("T0").get_allocation().get_x() == firstTab; }, 5));
    // The back button names its shortcut as this desktop writes it.
    EXPECT_NE(std::string(strip->backButton().get_tooltip_text()).find("Back ("), std::string::npos);
}

TEST_F(WorkspaceTopTabsViewTest, RightClickAddsTheLiveCapturesAfterTheSharedTabMenu) {
    makeTabs(3);
    tabs[1].cameraCapture = WorkspaceCaptureState::on;
    tabs[1].isPlayingAudio = true;  // the shared menu mutes; no volume entry here
    present();
    std::vector<std::string> menusFor, cameras;
    strip->onMenuForTab = [&](const std::string& id) {
        menusFor.push_back(id);
        auto menu = Gio::Menu::create();
        menu->append("Duplicate Tab", "win.none");
        return Glib::RefPtr<Gio::MenuModel>(menu);
    };
    strip->onToggleCamera = [&](const std::string& id) { cameras.push_back(id); };
    show();
    auto& tab = item("T1");
    ASSERT_TRUE(xdotool(moveTo(tab, 60, 20) + " click 3"));
    ASSERT_TRUE(waitUntil([&] { return tab.contextMenu() && tab.contextMenu()->get_mapped(); }, 5));
    EXPECT_EQ(menusFor, (std::vector<std::string>{"T1"}));
    auto* menu = tab.contextMenu();
    EXPECT_NE(drawnLabel(*menu, "Duplicate Tab"), nullptr);
    EXPECT_EQ(drawnLabel(*menu, "Volume for Tab number 1"), nullptr);
    auto* camera = drawnLabel(*menu, "Pause camera for Tab number 1");
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(waitForPaint(*camera));
    ASSERT_TRUE(xdotool(moveTo(*camera, camera->get_width() / 2.0, camera->get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return cameras.size() == 1; }, 5));
    EXPECT_EQ(cameras.front(), "T1");
    EXPECT_TRUE(selected.empty());
}

TEST_F(WorkspaceTopTabsViewTest, ScreenshotsLightAndDark) {
    for (bool dark : {false, true}) {
        settings->property_gtk_application_prefer_dark_theme() = dark;
        for (int count : {3, 20}) {
            makeTabs(count);
            show();
            letTimePass(0.2);
            ASSERT_TRUE(waitForPaint(*strip));
            const std::string name = "top-tabs-" + std::to_string(count) + (dark ? "-dark" : "-light");
            EXPECT_FALSE(screenshotDisplay(name).empty()) << name;
        }
    }
}

}  // namespace
}  // namespace quenmar::test
