// The tab switcher of a real window with its tabs hidden, driven by real keys and the real pointer.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../../support/GtkTestSupport.h"
#include "../../web/WebTestSupport.h"
#include "ChromeInput.h"

namespace quenmar::test {
namespace {

TEST(TabSwitcherWindowTest, HoldingTheKeyShowsNumberedRowsAndAClickedRowIsSelected) {
    // The settings live in memory for this test, so the layout change below touches no stored
    // settings. The shared instance is swapped back to null only after the inner block has
    // destroyed the windows.
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<MemorySettingsStorage>()));
    LoopbackServer server;
    for (const char* path : {"/a", "/b", "/c"})
        server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title>page"});
    {
        TestWindows windows;
        auto* window = &windows.make();
        // The maker ignores the layout it is asked for and returns the sidebar layout each time.
        // It has to be in place before the setting changes, because that change is what makes the
        // window choose its layout again; the cast below proves that it did.
        window->layoutMaker = [](BrowserTabLayout) -> std::unique_ptr<WorkspaceViewLayout> { return std::make_unique<SidebarWorkspaceLayout>(); };
        BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);  // chooses again, through the maker
        ASSERT_NE(dynamic_cast<SidebarWorkspaceLayout*>(&window->layout()), nullptr);
        window->open(server.url("/a"));
        ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
        for (const char* path : {"/b", "/c"}) {
            window->openInNewTab(*Url::parse(server.url(path)));
            ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url(path)));
        }
        // Opening /b and /c moved the selection along, so the first tab is selected again. The
        // switcher must then start at row 0, and the later click on row 2 is a real change.
        window->selectTab(*window->tabs()[0]);
        window->layout().setTabsVisible(false);
        ASSERT_TRUE(movePointerOffTheWindows());
        window->window().present();
        ASSERT_TRUE(waitForPaint(window->window()));
        settleMainLoop();

        // Ctrl goes down here and stays down until the keyup near the end, so every check in
        // between sees the switcher as it is while held.
        ASSERT_TRUE(xdotool("keydown ctrl"));
        ASSERT_TRUE(waitUntil([&] { return window->tabSwitcher().isVisible() && window->tabSwitcher().view()->get_mapped(); }));
        auto& table = window->tabSwitcher().view()->table();
        // A row's cell may not exist yet when the panel is first mapped, so cellAt(2) is tested
        // for null before it is used. Rows count from 0: index 2 is the last of three.
        ASSERT_TRUE(waitUntil([&] { return table.count() == 3 && table.cellAt(2) && table.cellAt(2)->get_mapped(); }));
        EXPECT_EQ(table.selectedRow(), 0);
        for (int row = 0; row < 3; ++row) {
            auto& hint = table.cellAt(row)->shortcutHint();
            EXPECT_TRUE(hint.get_visible()) << row;
            // Hints count from 1: row 0 must contain "1" and row 2 must contain "3". Only the
            // digit is looked for, whatever else the text holds.
            EXPECT_NE(hint.get_text().raw().find(std::to_string(row + 1)), std::string::npos) << hint.get_text().raw();
        }
        ASSERT_TRUE(waitForPaint(*window->tabSwitcher().view()));
        screenshotDisplay("tab-switcher-held");
        // The panel is as tall as its rows: the last shows whole, nothing scrolls.
        const auto adjustment = table.scrollView().get_vadjustment();
        // Nothing scrolls when the content height (upper) fits in the visible height (page size);
        // the half pixel allows for rounding.
        EXPECT_LE(adjustment->get_upper(), adjustment->get_page_size() + 0.5);
        EXPECT_EQ(table.cellAt(2)->get_height(), table.rowHeight());

        auto* third = table.cellAt(2);
        // The extra one-pixel move gives the row a motion event of its own before the press. Ctrl
        // is still held during the click.
        ASSERT_TRUE(xdotool(moveTo(*third, 60, third->get_height() / 2.0) + " mousemove_relative 1 0 click 1"));
        EXPECT_TRUE(waitUntil([&] { return window->selectedTab() == window->tabs()[2].get(); }));
        EXPECT_TRUE(waitUntil([&] { return table.selectedRow() == 2; }));
        EXPECT_TRUE(window->tabSwitcher().isVisible());

        ASSERT_TRUE(xdotool("keyup ctrl"));
        EXPECT_TRUE(waitUntil([&] { return !window->tabSwitcher().isVisible(); }));
    }
    BrowserSettings::setShared(nullptr);
}

TEST(TabSwitcherWindowTest, DigitBadgesGoWhenCtrlIsReleasedInAnotherWindow) {
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<MemorySettingsStorage>()));
    {
        TestWindows windows;
        auto* window = &windows.make();
        auto* layout = dynamic_cast<SidebarWorkspaceLayout*>(&window->layout());
        ASSERT_NE(layout, nullptr);
        auto& panel = layout->splitView().sidebar();
        ASSERT_TRUE(movePointerOffTheWindows());
        window->window().present();
        ASSERT_TRUE(waitForPaint(window->window()));
        ASSERT_TRUE(waitUntil([&] { return window->window().is_active(); }));

        ASSERT_TRUE(xdotool("keydown ctrl"));
        ASSERT_TRUE(waitUntil([&] { return panel.showsTabShortcutHints; }));
        // Another window takes the keyboard while Ctrl is held and gets its release; it closes again.
        {
            // The release goes to whichever window has the keyboard, so this one must be active
            // before keyup is sent. The browser window then gets no key release and has to drop
            // its badges by other means once it is active again.
            Gtk::Window other;
            other.set_default_size(200, 100);
            other.present();
            ASSERT_TRUE(waitUntil([&] { return other.is_active(); }));
            ASSERT_TRUE(xdotool("keyup ctrl"));
            settleMainLoop();
            other.destroy();
        }
        ASSERT_TRUE(xdotool("windowfocus --sync " + xidOf(window->window())));
        ASSERT_TRUE(waitUntil([&] { return window->window().is_active(); }));
        EXPECT_TRUE(waitUntil([&] { return !panel.showsTabShortcutHints; }));
    }
    BrowserSettings::setShared(nullptr);
}

}  // namespace
}  // namespace quenmar::test
