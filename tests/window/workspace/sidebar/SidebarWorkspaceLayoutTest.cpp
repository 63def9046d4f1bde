// The sidebar arrangement plugged into a real window through the layout maker: it shows the window's
// tabs in the sidebar panel and reports real clicks back.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../../support/GtkTestSupport.h"
#include "../../web/WebTestSupport.h"
#include "../chrome/ChromeInput.h"

namespace quenmar::test {
namespace {

std::vector<std::string> rowNames(SidebarSectionList& list) {
    std::vector<std::string> names;
    for (const auto& row : list.rows()) names.push_back(row.content.name);
    return names;
}

TEST(SidebarWorkspaceLayoutTest, ShowsTheWindowsTabsAndReportsClicks) {
    OwnSettings settings;
    LoopbackServer server;
    for (const char* path : {"/a", "/b"})
        server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title>page"});
    TestWindows windows;
    auto* window = &windows.make();
    SidebarWorkspaceLayout* sidebar = nullptr;
    window->layoutMaker = [&](BrowserTabLayout kind) -> std::unique_ptr<WorkspaceViewLayout> {
        if (kind != BrowserTabLayout::sidebar) return nullptr;
        auto made = std::make_unique<SidebarWorkspaceLayout>();
        sidebar = made.get();
        return made;
    };
    window->open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    window->openInNewTab(*Url::parse(server.url("/b")));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    auto& first = *window->tabs()[0];
    auto& second = *window->tabs()[1];

    // The setting chooses the arrangement again: the sidebar one comes from the maker.
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(&window->layout(), sidebar);
    auto& tabs = sidebar->panel().tabsList();
    ASSERT_TRUE(waitUntil([&] { return rowNames(tabs) == std::vector<std::string>{"Page a", "Page b"}; }));
    EXPECT_EQ(tabs.selectedRow(), 1);
    EXPECT_TRUE(second.webView().widget() && gtk_widget_is_ancestor(second.webView().widget(), GTK_WIDGET(sidebar->view().gobj())));

    // A window mapped under the pointer gets no crossing for it: start with the pointer elsewhere.
    ASSERT_TRUE(xdotool("mousemove 1200 1000"));
    window->window().present();
    ASSERT_TRUE(waitForPaint(window->window()));
    ASSERT_TRUE(waitUntil([&] { return tabs.cellAt(0) && tabs.cellAt(0)->get_mapped(); }));
    ASSERT_TRUE(waitForPaint(sidebar->panel()));
    settleMainLoop();
    auto* cell = tabs.cellAt(0);
    ASSERT_TRUE(xdotool(moveTo(*cell, 60, cell->get_height() / 2.0)));
    ASSERT_TRUE(waitUntil([&] { return cell->isHovered(); }));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(waitUntil([&] { return window->selectedTab() == &first; }));
    EXPECT_TRUE(waitUntil([&] { return tabs.selectedRow() == 0; }));

    // The hovered row's close button closes its tab.
    auto* other = tabs.cellAt(1);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(xdotool(moveTo(*other, 60, other->get_height() / 2.0)));
    ASSERT_TRUE(waitUntil([&] { return other->closeButton().get_visible() && other->closeButton().get_mapped(); }));
    int closes = 0;
    auto close = sidebar->panel().onClose;
    sidebar->panel().onClose = [&](const std::string& id) {
        ++closes;
        EXPECT_EQ(id, second.id);
        close(id);
    };
    // Onto the button first, and click once it shows the pointer is over it.
    auto& closeButton = other->closeButton();
    ASSERT_TRUE(waitForPaint(closeButton));  // placed by the layout pass after it shows
    ASSERT_TRUE(xdotool(moveTo(closeButton, closeButton.get_width() / 2.0, closeButton.get_height() / 2.0)));
    ASSERT_TRUE(waitUntil([&] { return (closeButton.get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT; }, 5));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(waitUntil([&] { return closes == 1; }, 5));
    EXPECT_TRUE(waitUntil([&] { return window->tabs().size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return rowNames(tabs) == std::vector<std::string>{"Page a"}; }));
    EXPECT_TRUE(sidebar->extensionsAnchor().has_value());
}

}  // namespace
}  // namespace quenmar::test
