// The top tab strip on its own in an undecorated window, driven by the real pointer and keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "workspace/toptabs/gtk/WorkspaceTopTabsView.h"
#include "../chrome/ChromeInput.h"
#include "../../support/GtkTestSupport.h"
#include "support/LoggedWarnings.h"

namespace quenmar::test {
namespace {

// The widget as its window's renderer draws it now: the alpha of each pixel, row by row.
struct Coverage {
    int width = 0, height = 0;
    std::vector<guint8> alpha;
    // The most opaque pixel of the columns [x0, x1) within the rows [y0, y1).
    int most(int x0, int x1, int y0, int y1) const {
        int m = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) m = std::max(m, int(alpha[std::size_t(y * width + x)]));
        return m;
    }
};

Coverage coverageOf(Gtk::Widget& widget) {
    Coverage c;
    c.width = widget.get_width();
    c.height = widget.get_height();
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, c.width, c.height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return c;
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(c.width), float(c.height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(widget.get_native()->gobj()), node, &viewport);
    gsk_render_node_unref(node);
    std::vector<guint8> pixels(std::size_t(c.width * c.height * 4));
    gdk_texture_download(texture, pixels.data(), std::size_t(c.width * 4));
    g_object_unref(texture);
    // Cairo's ARGB32 in memory order: the alpha is the last byte of each pixel on this machine.
    for (std::size_t i = 0; i < pixels.size(); i += 4) c.alpha.push_back(pixels[i + (G_BYTE_ORDER == G_LITTLE_ENDIAN ? 3 : 0)]);
    return c;
}

// Holds one child and counts how often it is asked for its size: a resize queued anywhere below reaches it.
class MeasureCounter : public Gtk::Widget {
public:
    explicit MeasureCounter(Gtk::Widget& child) : child_(child) { child_.set_parent(*this); }
    ~MeasureCounter() override { child_.unparent(); }
    int measures = 0;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        ++const_cast<MeasureCounter*>(this)->measures;
        child_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    }
    void size_allocate_vfunc(int width, int height, int baseline) override { child_.size_allocate({0, 0, width, height}, baseline); }

private:
    Gtk::Widget& child_;
};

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
        counter = Gtk::make_managed<MeasureCounter>(*box);
        window->set_child(*counter);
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
    MeasureCounter* counter = nullptr;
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

TEST_F(WorkspaceTopTabsViewTest, AClickOnEmptyStripSpaceKeepsGtksRecordOfPressedWidgetsStraight) {
    makeTabs(2);
    show();
    // Empty strip space, between the buttons and the tabs.
    std::optional<int> emptyX;
    for (int x = 0; x < strip->get_width() && !emptyX; x += 4)
        if (strip->pick(x, 20, Gtk::PickFlags::DEFAULT) == strip) emptyX = x;
    ASSERT_TRUE(emptyX);
    int releases = 0;
    auto watch = Gtk::GestureClick::create();
    watch->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    watch->signal_released().connect([&](int, double, double) { ++releases; });
    window->add_controller(watch);
    WarningWatch warnings;
    // Handing the pointer to the window manager at the press left the release to unmark widgets GTK had
    // never marked as pressed.
    ASSERT_TRUE(xdotool(moveTo(*strip, *emptyX, 20) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return releases == 1; }, 5));
    ASSERT_TRUE(waitForPaint(*strip));
    EXPECT_TRUE(warnings.messages().empty()) << testing::PrintToString(warnings.messages());
    EXPECT_TRUE(selected.empty());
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
    letTimePass(0.1);  // the release has arrived: no reorder or selection may follow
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
    // The new order shows from the strip's next layout.
    const std::vector<std::string> order{"T0", "T3", "T1", "T2", "T4"};
    EXPECT_TRUE(waitUntil([&] { return strip->visibleTabIDs() == order; }, 5)) << testing::PrintToString(strip->visibleTabIDs());
    EXPECT_TRUE(selected.empty());
}

TEST_F(WorkspaceTopTabsViewTest, ANeighbourSlidesIntoItsNewPlaceUnlessAnimationsAreOff) {
    // The desktop's setting as it was, whatever happens below.
    struct Restore {
        Glib::RefPtr<Gtk::Settings> settings;
        bool value;
        ~Restore() { settings->property_gtk_enable_animations() = value; }
    } restore{settings, settings->property_gtk_enable_animations().get_value()};
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "animations off");
        settings->property_gtk_enable_animations() = animated;
        makeTabs(5);
        show();
        // Every frame's place of the neighbour the dragged tab passes.
        auto& neighbour = item("T2");
        std::vector<int> places;
        const auto tick = neighbour.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
            const int x = neighbour.get_allocation().get_x();
            if (places.empty() || places.back() != x) places.push_back(x);
            return true;
        });
        // Its new place is the dragged tab's.
        const int from = neighbour.get_allocation().get_x(), to = item("T3").get_allocation().get_x();
        ASSERT_TRUE(pressAndMove(item("T3"), -neighbour.get_width() * 0.8, false));
        ASSERT_TRUE(waitUntil([&] { return neighbour.get_allocation().get_x() == to; }, 5));
        letTimePass(0.3);  // it must stay put while the slide's time runs on
        neighbour.remove_tick_callback(tick);
        EXPECT_EQ(neighbour.get_allocation().get_x(), to);  // and stays there
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << "went back on its way";
        ASSERT_TRUE(xdotool("mouseup 1"));
        ASSERT_TRUE(waitUntil([&] { return !strip->isReordering() && reorders.size() == 1; }, 5));
        const auto between = std::count_if(places.begin(), places.end(), [&](int x) { return x > from && x < to; });
        if (animated)
            EXPECT_GE(between, 1) << "jumped instead of sliding";
        else
            EXPECT_EQ(between, 0) << "slid with animations off";
        reorders.clear();
    }
}

TEST_F(WorkspaceTopTabsViewTest, AStripWhoseMoreTabsListWasOpenGoesWithoutLeavingTheListBehind) {
    makeTabs(20);
    show();
    ASSERT_TRUE(clickWidget(strip->overflowButton()));
    ASSERT_TRUE(waitUntil([&] { return strip->overflowList() && strip->overflowList()->get_mapped(); }, 5));
    ASSERT_TRUE(xdotool("key Escape"));
    ASSERT_TRUE(waitUntil([&] { return !strip->overflowList()->get_mapped(); }, 5));
    // As a switch of the arrangement does: the strip goes while its window stays.
    WarningWatch warnings;
    auto* box = strip->get_parent();
    bool buttonGone = false;
    g_object_weak_ref(G_OBJECT(strip->overflowButton().gobj()), [](gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; }, &buttonGone);
    dynamic_cast<Gtk::Box&>(*box).remove(*strip);
    strip = nullptr;
    ASSERT_TRUE(waitUntil([&] { return buttonGone; }, 5));
    EXPECT_TRUE(warnings.messages().empty()) << testing::PrintToString(warnings.messages());
}

TEST_F(WorkspaceTopTabsViewTest, TwentyTabsOverflowIntoMoreTabsWhichSelectsAHiddenOne) {
    makeTabs(20);
    show();
    ASSERT_TRUE(strip->overflowButton().get_child_visible());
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
    EXPECT_FALSE(tab.closeButton().get_child_visible());
    ASSERT_TRUE(xdotool(moveTo(tab, 60, 20)));
    ASSERT_TRUE(waitUntil([&] { return tab.closeButton().get_child_visible() && tab.closeButton().get_mapped(); }, 5));
    EXPECT_FALSE(item("T0").closeButton().get_child_visible());
    // No separator beside the hovered tab nor beside the selected one.
    EXPECT_EQ(strip->separatorsShown(), (std::vector<bool>{false, false}));
    ASSERT_TRUE(clickWidget(tab.closeButton()));
    ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }, 5));
    EXPECT_EQ(closed.front(), "T1");
    ASSERT_TRUE(xdotool("mousemove 1200 1000"));
    ASSERT_TRUE(waitUntil([&] { return !tab.closeButton().get_child_visible(); }, 5));
    EXPECT_TRUE(selected.empty());
}

// The close button shown and hidden by the hovered tab's own layout asks nothing above the strip for its size
// again: a resize queued from there would leave the window's content unallocated at the frame's paint.
TEST_F(WorkspaceTopTabsViewTest, HoveringATabLaysOutNothingAboveTheStrip) {
    makeTabs(3);
    strip->onClose = [](const std::string&) {};
    show();
    auto& tab = item("T1");
    const int before = counter->measures;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(xdotool(moveTo(tab, 60, 20)));
        ASSERT_TRUE(waitUntil([&] { return tab.closeButton().get_mapped(); }, 5));
        ASSERT_TRUE(waitForPaint(*strip));
        ASSERT_TRUE(xdotool("mousemove 1200 1000"));
        ASSERT_TRUE(waitUntil([&] { return !tab.closeButton().get_mapped(); }, 5));
        ASSERT_TRUE(waitForPaint(*strip));
    }
    EXPECT_EQ(counter->measures, before);
}

TEST_F(WorkspaceTopTabsViewTest, WhatNobodyHandlesIsNotOffered) {
    makeTabs(3);
    strip->onReorderTab = nullptr;
    show();
    auto& tab = item("T1");
    ASSERT_TRUE(xdotool(moveTo(tab, 60, 20)));
    ASSERT_TRUE(waitUntil([&] { return tab.hovering(); }, 5));
    letTimePass(0.1);  // the hover has settled: no close button may appear
    EXPECT_FALSE(tab.closeButton().get_child_visible());  // no close handler
    // No reorder handler: the drag is refused, and the refused press does not select either.
    ASSERT_TRUE(pressAndMove(tab, 150));
    letTimePass(0.2);  // the drag has arrived: no reorder may start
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

TEST_F(WorkspaceTopTabsViewTest, ATitleThatRunsUnderTheButtonsFadesOutBeforeThemOrStopsThereRightToLeft) {
    makeTabs(3);
    tabs[1].title = std::string(60, 'M');
    tabs[1].cameraCapture = WorkspaceCaptureState::on;  // a button that shows without the pointer
    present();
    show();
    auto& tab = item("T1");
    for (auto direction : {Gtk::TextDirection::LTR, Gtk::TextDirection::RTL}) {
        const bool rightToLeft = direction == Gtk::TextDirection::RTL;
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        tab.set_direction(direction);
        ASSERT_TRUE(waitUntil([&] { return tab.itemLayout().camera && tab.itemLayout().titleFade.masked != rightToLeft; }, 5));
        ASSERT_TRUE(waitForPaint(tab));
        const auto& layout = tab.itemLayout();
        ASSERT_TRUE(layout.title);
        const Rect title = *layout.title;
        const int top = tab.get_height() - int(title.y + title.height), bottom = tab.get_height() - int(title.y);
        const int button = int(layout.camera->x);
        const auto ink = coverageOf(tab);
        ASSERT_EQ(ink.alpha.size(), std::size_t(tab.get_width() * tab.get_height()));
        if (rightToLeft) {
            // Narrowed to end 6 before the button, and drawn only up to there.
            EXPECT_EQ(title.x + title.width, button - 6);
            EXPECT_EQ(ink.most(button - 6, button, top, bottom), 0);
        } else {
            const int start = int(title.x + layout.titleFade.start * title.width);
            const int end = int(std::lround(title.x + layout.titleFade.end * title.width));
            EXPECT_EQ(end, button - 2);
            EXPECT_GE(ink.most(start - 12, start, top, bottom), 150) << "the title is not drawn before its fade";
            EXPECT_LE(ink.most(end - 5, end, top, bottom), 70) << "no fade towards the button";
            EXPECT_EQ(ink.most(end, button, top, bottom), 0) << "the title runs on up to the button";
        }
    }
}

TEST_F(WorkspaceTopTabsViewTest, ScreenshotsLightAndDark) {
    for (bool dark : {false, true}) {
        settings->property_gtk_application_prefer_dark_theme() = dark;
        for (int count : {3, 20}) {
            makeTabs(count);
            show();
            letTimePass(0.2);  // the theme change restyles on its own schedule before the repaint below
            ASSERT_TRUE(waitForPaint(*strip));
            const std::string name = "top-tabs-" + std::to_string(count) + (dark ? "-dark" : "-light");
            EXPECT_FALSE(screenshotDisplay(name).empty()) << name;
        }
    }
}

}  // namespace
}  // namespace quenmar::test
