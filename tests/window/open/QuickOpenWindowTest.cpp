// Quick open in a real browser window with the real keyboard: Tab completes the selected row's address
// without touching the rows, and the panel dims the window's whole content, the sidebar included.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "data/HistorySource.h"
#include "data/QMItem.h"
#include "foundation/JsonConventions.h"
#include "open/QuickOpenHistoryIndex.h"
#include "open/gtk/QuickOpenCell.h"
#include "open/gtk/QuickOpenPanel.h"
#include "open/gtk/QuickOpenResultsList.h"
#include "support/LoopbackServer.h"
#include "window/support/GtkTestSupport.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
    if (std::string(root.get_name()) == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findNamed(*child, name)) return found;
    return nullptr;
}

class QuickOpenWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/one", "/two"}) server.route(path, {200, "text/html", std::string("<title>Quick ") + (path + 1) + "</title>page"});
        BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    }
    void TearDown() override { movePointerOffTheWindows(); }
    WorkspaceController& loadedWindow() {
        auto& window = windows.make();
        for (const char* path : {"/one", "/two"}) {
            window.open(server.url(path));
            EXPECT_TRUE(waitForLoad(*window.selectedTab(), server.url(path)));
        }
        window.window().present();
        EXPECT_TRUE(waitForPaint(window.window()));
        return window;
    }
public:
    // The rows the list shows now, by identity.
    static std::vector<const void*> shownRows(QuickOpenResultsList& list) {
        std::vector<const void*> rows;
        for (std::size_t i = 0; i < list.rowCount(); ++i) {
            auto* cell = list.cellShowing(int(i));
            rows.push_back(cell ? cell->row().get() : nullptr);
        }
        return rows;
    }

protected:
    LoopbackServer server;
    TestWindows windows;
};

// Visits of one site, as the history answers them: two, or as many as asked for.
class TwoVisits final : public HistorySource {
public:
    explicit TwoVisits(int count = 2) {
        HistoryList items;
        for (int i = 0; i < count; ++i) {
            const std::string path = count == 2 ? (i ? "two" : "one") : std::to_string(i);
            auto item = std::make_shared<QMItem>(makeUuid(), "url", "https://quick.example/" + path);
            item->title = "Quick " + path;
            item->lastVisitedAt = std::chrono::system_clock::now();
            items.push_back(item);
        }
        list_ = std::make_shared<const HistoryList>(std::move(items));
    }
    void load(std::function<void(HistorySnapshot)> done) override { done(list_); }
    HistorySnapshot cached() const override { return list_; }
    std::optional<HistoryChanges> changesSince(const HistorySnapshot&) const override { return std::nullopt; }
    void remove(const std::vector<Url>&) override {}
    void clear(std::optional<int>) override {}

private:
    HistorySnapshot list_;
};

// The panel over a plain window's content, with the history given.
struct PanelStage {
    explicit PanelStage(QuickOpenHistoryIndex& index) {
        panel.historyIndex = &index;
        overlay.set_child(content);
        panel.attach(overlay);
        window.set_child(overlay);
        window.set_default_size(900, 600);
        window.present();
    }
    // Shows the panel once the window is drawn; false when its list or field is missing.
    bool open() {
        if (!waitForPaint(window)) return false;
        panel.show(std::string());
        list = dynamic_cast<QuickOpenResultsList*>(findNamed(window, "quick-open-list"));
        field = dynamic_cast<Gtk::Entry*>(findNamed(window, "quick-open-entry"));
        return list && field;
    }
    QuickOpenPanel panel;
    Gtk::Window window;
    QuickOpenResultsList* list = nullptr;
    Gtk::Entry* field = nullptr;
    Gtk::Overlay overlay;
    Gtk::Label content{"page"};
};

TEST(QuickOpenPanelKeys, TabPutsTheSelectedAddressInTheFieldAndLeavesTheRowsUntilTheNextKey) {
    ASSERT_TRUE(ensureGtk());
    TwoVisits history;
    QuickOpenHistoryIndex index(history);
    PanelStage stage(index);
    ASSERT_TRUE(stage.open());
    auto& panel = stage.panel;
    auto& window = stage.window;
    auto* const list = stage.list;
    auto* const field = stage.field;
    ASSERT_TRUE(waitForPaint(*field));

    // The typed word: a suggestion and both visits.
    ASSERT_TRUE(pressKeys(window, "q u i c k"));
    ASSERT_TRUE(waitUntil([&] { return std::string(field->get_text()) == "quick" && list->rowCount() >= 3 && list->cellShowing(2); }, 10))
        << "rows: " << list->rowCount();
    ASSERT_TRUE(pressKeys(window, "Down Down"));
    ASSERT_TRUE(waitUntil([&] { return list->selectedRow() == 2 && panel.selectedItem(); }));
    const auto rows = QuickOpenWindow::shownRows(*list);
    const std::string chosen = panel.selectedItem()->content();

    ASSERT_TRUE(pressKeys(window, "Tab"));
    ASSERT_TRUE(waitUntil([&] { return std::string(field->get_text()) == chosen; })) << field->get_text();
    settleMainLoop();
    screenshotDisplay("quick-open-after-tab");
    EXPECT_EQ(QuickOpenWindow::shownRows(*list), rows) << "the rows changed without a keystroke";
    EXPECT_EQ(list->selectedRow(), 2);
    EXPECT_EQ(field->get_position(), int(g_utf8_strlen(chosen.c_str(), -1))) << "the insertion point is not at the end";

    // The next keystroke is an edit: the rows follow the text again.
    ASSERT_TRUE(pressKeys(window, "BackSpace"));
    EXPECT_TRUE(waitUntil([&] { return QuickOpenWindow::shownRows(*list) != rows; }, 10));
    panel.hide();
    window.destroy();
    settleMainLoop();
}

// A keystroke over a long history lists the rows in view at once and the rest in later turns: the
// selection made meanwhile stays, and the list ends with every matching visit in history order.
TEST(QuickOpenPanelKeys, ALongHistorysRowsComeInBehindTheFirstOnesAndKeepTheSelection) {
    ASSERT_TRUE(ensureGtk());
    constexpr int visits = 30'000;
    TwoVisits history(visits);
    QuickOpenHistoryIndex index(history);
    PanelStage stage(index);
    ASSERT_TRUE(stage.open());
    auto& panel = stage.panel;
    auto& window = stage.window;
    auto* const list = stage.list;
    auto* const field = stage.field;
    ASSERT_TRUE(waitUntil([&] { return index.current()->isComplete() && list->rowCount() == std::size_t(visits); }, 30)) << list->rowCount();
    ASSERT_TRUE(waitForPaint(*field));

    ASSERT_TRUE(pressKeys(window, "q Down Down"));
    ASSERT_TRUE(waitUntil([&] { return list->rowCount() == std::size_t(visits) + 1; }, 20)) << "rows: " << list->rowCount();
    EXPECT_EQ(list->selectedRow(), 2);
    ASSERT_TRUE(panel.selectedItem());
    EXPECT_EQ(panel.selectedItem()->content(), "https://quick.example/1");
    // The last row shows the oldest visit.
    auto adjustment = list->get_vadjustment();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    ASSERT_TRUE(waitUntil([&] { return list->cellShowing(visits) && list->cellShowing(visits)->get_mapped(); }));
    EXPECT_EQ(list->cellShowing(visits)->row()->detail, "https://quick.example/" + std::to_string(visits - 1));

    // Typing on checks the earlier matches behind the rows in view too: the scroll range stays meanwhile,
    // as most of them come back, and the list ends with every match again.
    adjustment->set_value(0);
    const double upper = adjustment->get_upper();
    double least = upper;
    auto rangeWatch = adjustment->signal_changed().connect([&] { least = std::min(least, adjustment->get_upper()); });
    ASSERT_TRUE(pressKeys(window, "u"));
    ASSERT_TRUE(waitUntil([&] { return std::string(field->get_text()) == "qu"; }));
    ASSERT_TRUE(waitUntil([&] { return list->rowCount() == std::size_t(visits) + 1; }, 20)) << "rows: " << list->rowCount();
    rangeWatch.disconnect();
    EXPECT_EQ(least, upper);
    EXPECT_EQ(adjustment->get_upper(), upper);
    EXPECT_EQ(list->selectedRow(), 0);
    panel.hide();
    window.destroy();
    settleMainLoop();
}

TEST_F(QuickOpenWindow, ThePanelDimsTheSidebarToo) {
    auto& window = loadedWindow();
    auto* layout = dynamic_cast<SidebarWorkspaceLayout*>(&window.layout());
    ASSERT_TRUE(layout && layout->areTabsVisible());
    auto& panel = layout->panel();
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(panel.gobj(), GTK_WIDGET(window.window().gobj()), &bounds));
    const double x = bounds.origin.x + bounds.size.width / 2, y = bounds.origin.y + bounds.size.height / 2;
    const auto inSidebar = [&] {
        auto* picked = window.window().pick(x, y);
        return picked && (picked == &panel || picked->is_ancestor(panel));
    };
    ASSERT_TRUE(inSidebar());
    window.quickOpen().show(std::string());
    ASSERT_TRUE(waitUntil([&] { return window.quickOpen().isVisible(); }));
    ASSERT_TRUE(waitForPaint(window.window()));
    screenshotDisplay("quick-open-over-sidebar");
    EXPECT_FALSE(inSidebar()) << "the sidebar lies above the panel's dimming";
    window.quickOpen().hide();
    EXPECT_TRUE(waitUntil([&] { return inSidebar(); }));
}

}  // namespace
}  // namespace quenmar::test
