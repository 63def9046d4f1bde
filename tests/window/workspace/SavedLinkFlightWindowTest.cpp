// Saving pages in a real workspace window: "Save This Link" chosen with the real pointer from a tab row's
// menu flies the page's icon across the window to the new saved row (and nothing flies when the desktop asks
// for reduced motion); a saved row whose site icon arrives later shows it in place.
#include <gtest/gtest.h>

#include <filesystem>

#include "open/SavedLinkLibrary.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../support/GtkTestSupport.h"
#include "support/LoopbackServer.h"
#include "../web/WebTestSupport.h"
#include "chrome/ChromeInput.h"
#include "sidebar/SidebarTabCells.h"

namespace quenmar::test {
namespace {

class SavedLinkFlightWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureGtk());
        // Earlier runs share the test home: no site icons from them. (The saved links of a process without
        // a bundle live in memory only.)
        std::filesystem::remove_all(std::string(g_get_user_cache_dir()) + "/org.quenmar.Quenmar/WebsiteFavicons");
        server.route("/kept", {200, "text/html", "<title>Kept page</title>kept"});
        server.route("/iconic", {200, "text/html", "<html><head><title>Iconic</title><link rel=icon href=/iconic.png></head>iconic</html>"});
        server.route("/iconic.png", {200, "image/png", pngOfColour(0xff8000ff, 32)});
        window = &windows.make();
        setAnimations(true);
    }
    void TearDown() override { setAnimations(true); }

    static void setAnimations(bool enabled) {
        if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_enable_animations() = enabled;
    }
    void openAndShow(const std::string& path) {
        window->open(server.url(path));
        ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url(path)));
        window->window().present();
        ASSERT_TRUE(waitForPaint(window->window()));
    }
    bool isSaved(const std::string& path) { return SavedLinkLibrary::shared().contains(*Url::parse(server.url(path))); }
    WorkspaceSidebarView& panel() { return dynamic_cast<SidebarWorkspaceLayout&>(window->layout()).panel(); }

    // Right-clicks the selected tab's row and clicks the menu item with the real pointer.
    void chooseFromTabMenu(const std::string& item) {
        std::vector<SidebarTabCell*> rows;
        ASSERT_TRUE(waitUntil([&] { return !(rows = visibleTabCells(window->layout().view())).empty(); }));
        auto* row = rows.front();
        ASSERT_TRUE(waitForPaint(*row));
        ASSERT_TRUE(xdotool(moveTo(*row, row->get_width() / 2.0, row->get_height() / 2.0) + " sleep 0.2 click 3"));
        Gtk::Widget* label = nullptr;
        const bool found = waitUntil([&] { return row->contextMenu() && (label = drawnLabel(*row->contextMenu(), item)) != nullptr; });
        if (!found) screenshotDisplay("saved-link-menu-without-" + item);
        ASSERT_TRUE(found) << item;
        ASSERT_TRUE(waitForPaint(*label));
        ASSERT_TRUE(xdotool(moveTo(*label, label->get_width() / 2.0, label->get_height() / 2.0) + " sleep 0.2 click 1"));
        ASSERT_TRUE(waitUntil([&] { return !row->contextMenu() || !row->contextMenu()->get_visible(); }));
        // Clear of the row, so that the next right-click is a fresh press on it.
        ASSERT_TRUE(xdotool(moveTo(window->window(), window->window().get_width() - 20, window->window().get_height() / 2.0)));
    }

    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

TEST_F(SavedLinkFlightWindowTest, SavingFromTheTabMenuFliesOverTheWholeWindowUnlessMotionIsReduced) {
    openAndShow("/kept");
    bool sawFlight = false;
    auto watch = Glib::signal_timeout().connect([&] {
        sawFlight = sawFlight || window->savedLinks().flight() != nullptr;
        return true;
    }, 10);

    chooseFromTabMenu("Save This Link");
    ASSERT_TRUE(waitUntil([&] { return window->savedLinks().flight() != nullptr; }));
    EXPECT_TRUE(isSaved("/kept"));
    // Across the whole window, not only the page: the sidebar's rows are where it starts and lands.
    auto* flight = window->savedLinks().flight();
    EXPECT_EQ(flight->get_parent(), window->window().get_child());
    ASSERT_TRUE(waitUntil([&] { return window->savedLinks().flight() != flight || flight->get_width() > 0; }));
    if (window->savedLinks().flight() == flight) {
        EXPECT_EQ(flight->get_width(), window->window().get_child()->get_width());
        screenshotDisplay("saved-link-flight");
    }
    EXPECT_TRUE(waitUntil([&] { return window->savedLinks().flight() == nullptr; }));

    // Taking it out flies nothing.
    sawFlight = false;
    chooseFromTabMenu("Remove from Saved");
    ASSERT_TRUE(waitUntil([&] { return !isSaved("/kept"); }));
    letTimePass(0.3);  // a flight would have started by now
    EXPECT_FALSE(sawFlight);

    // Reduced motion: saved all the same, with no flight.
    setAnimations(false);
    chooseFromTabMenu("Save This Link");
    ASSERT_TRUE(waitUntil([&] { return isSaved("/kept"); }));
    letTimePass(0.3);  // a flight would have started by now
    EXPECT_FALSE(sawFlight);
    watch.disconnect();
}

TEST_F(SavedLinkFlightWindowTest, ASavedRowShowsItsSiteIconOnceItArrivesWithoutBeingRemade) {
    window->window().present();
    ASSERT_TRUE(waitForPaint(window->window()));
    // Saved before the page was ever visited: no icon is known yet.
    ASSERT_TRUE(SavedLinkLibrary::shared().addPage(*Url::parse(server.url("/iconic")), "Iconic"));
    // The outline's view holds the rows' list first, then the menus opened from it.
    auto& outline = dynamic_cast<Gtk::ListBox&>(*panel().savedList().outlineView().get_first_child());
    Gtk::ListBoxRow* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = outline.get_row_at_index(0)) != nullptr; }));
    auto* icon = dynamic_cast<Gtk::Image*>(row->get_child()->get_first_child());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->get_storage_type(), Gtk::Image::Type::ICON_NAME);

    openAndShow("/iconic");
    ASSERT_TRUE(waitUntil([&] { return icon->get_storage_type() == Gtk::Image::Type::PAINTABLE; })) << "the icon never reached the row";
    EXPECT_EQ(outline.get_row_at_index(0), row);
    EXPECT_EQ(row->get_child()->get_first_child(), icon);
    EXPECT_GE(server.requestsFor("/iconic.png").size(), 1u);
    screenshotDisplay("saved-link-icon-arrived");
}

}  // namespace
}  // namespace quenmar::test
