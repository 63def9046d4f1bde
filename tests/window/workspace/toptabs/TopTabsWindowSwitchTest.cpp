// A real window in the top-tabs arrangement: the setting brings it in and takes it out of a live window
// without losing tabs, selection or pages, the strip's real clicks and drags act on the window's tabs,
// and its saved button opens the saved links, whose links open in the window.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "open/SavedLinkLibrary.h"
#include "open/gtk/SavedLinksPopover.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "workspace/toptabs/gtk/WorkspaceTopTabsLayout.h"
#include "../../support/GtkTestSupport.h"
#include "../../web/WebTestSupport.h"
#include "../chrome/ChromeInput.h"

namespace quenmar::test {
namespace {

class TopTabsWindowSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"})
            server.route(std::string("/") + name, {200, "text/html", std::string("<title>Page ") + name + "</title>page"});
        window = &windows.make();
        window->open(server.url("/a"));
        ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
        for (const char* path : {"/b", "/c"}) {
            window->openInNewTab(*Url::parse(server.url(path)));
            ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url(path)));
        }
    }
    WorkspaceTopTabsLayout* top() { return dynamic_cast<WorkspaceTopTabsLayout*>(&window->layout()); }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& tab : window->tabs()) out.push_back(tab->title());
        return out;
    }
    std::vector<std::string> stripTitles() {
        std::vector<std::string> out;
        for (const auto& id : top()->tabStrip().visibleTabIDs()) out.push_back(top()->tabStrip().itemFor(id)->summary().title);
        return out;
    }
    bool pageInside(WorkspaceTab& tab, WorkspaceViewLayout& layout) {
        return tab.webView().widget() && gtk_widget_is_ancestor(tab.webView().widget(), GTK_WIDGET(layout.view().gobj()));
    }
    TopTabItem& item(std::size_t index) { return *top()->tabStrip().itemFor(window->tabs()[index]->id); }
    void show() {
        ASSERT_TRUE(movePointerOffTheWindows());
        window->window().present();
        ASSERT_TRUE(waitForPaint(window->window()));
        ASSERT_TRUE(waitUntil([&] { return item(0).get_mapped() && item(0).get_width() > 0; }, 5));
        settleMainLoop();
    }
    bool requestedOnce() {
        for (const char* path : {"/a", "/b", "/c"})
            if (server.requestsFor(path).size() != 1u) return false;
        return true;
    }

    OwnSettings settings;
    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

TEST_F(TopTabsWindowSwitchTest, TheSettingSwitchesALiveWindowAndBackKeepingTabsSelectionAndPages) {
    ASSERT_NE(dynamic_cast<SidebarWorkspaceLayout*>(&window->layout()), nullptr);
    window->layout().setSidebarWidth(341);  // as a drag of the divider leaves it
    auto& second = *window->tabs()[1];
    window->selectTab(second);
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    ASSERT_NE(top(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return stripTitles() == std::vector<std::string>{"Page a", "Page b", "Page c"}; }, 5));
    EXPECT_TRUE(top()->tabStrip().itemFor(second.id)->isSelected());
    // The page moved: the selected tab's web view sits in the strip's window, nothing was loaded again.
    EXPECT_TRUE(pageInside(second, *top()));
    show();
    EXPECT_TRUE(second.webView().widget() && gtk_widget_get_mapped(second.webView().widget()));
    screenshotDisplay("top-tabs-window-switched-in");

    BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    auto* sidebar = dynamic_cast<SidebarWorkspaceLayout*>(&window->layout());
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(waitUntil([&] { return sidebar->panel().tabsList().count() == 3 && sidebar->panel().tabsList().selectedRow() == 1; }, 5));
    EXPECT_TRUE(pageInside(second, *sidebar));
    EXPECT_EQ(window->selectedTab(), &second);
    EXPECT_EQ(sidebar->sidebarWidth(), 341.0) << "the sidebar came back at its default width";

    // Hidden tabs stay hidden across the switch.
    sidebar->setTabsVisible(false);
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    ASSERT_NE(top(), nullptr);
    EXPECT_FALSE(top()->areTabsVisible());
    EXPECT_FALSE(top()->tabStrip().get_visible());
    top()->setTabsVisible(true);
    EXPECT_TRUE(pageInside(second, *top()));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Page a", "Page b", "Page c"}));
    letTimePass(0.3);  // a second request for the page would have come by now
    EXPECT_TRUE(requestedOnce());
}

TEST_F(TopTabsWindowSwitchTest, TheStripsClicksAndDragsActOnTheWindowsTabs) {
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    ASSERT_NE(top(), nullptr);
    show();
    auto& strip = top()->tabStrip();
    auto& first = *window->tabs()[0];

    // A click selects.
    ASSERT_TRUE(xdotool(moveTo(item(0), item(0).get_width() / 2.0, 20) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return window->selectedTab() == &first; }));
    EXPECT_TRUE(waitUntil([&] { return item(0).isSelected(); }, 5));

    // Dragged past both neighbours, the last tab becomes the first.
    auto& last = item(2);
    const double width = last.get_width();
    std::string drag = moveTo(last, width / 2.0, 20) + " mousedown 1";
    for (int step = 1; step <= 20; ++step) drag += " sleep 0.02 " + moveTo(last, width / 2.0 - step * width * 2.2 / 20, 20);
    ASSERT_TRUE(xdotool(drag + " sleep 0.1 mouseup 1"));
    EXPECT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"Page c", "Page a", "Page b"}; }));
    EXPECT_TRUE(waitUntil([&] { return stripTitles() == std::vector<std::string>{"Page c", "Page a", "Page b"}; }, 5))
        << testing::PrintToString(stripTitles()) << " reordering " << strip.isReordering() << " visible " << strip.get_visible()
        << " mapped " << strip.get_mapped() << " height " << strip.get_height() << " same " << (&strip == &top()->tabStrip());
    screenshotDisplay("top-tabs-window-dragged");
    EXPECT_EQ(window->selectedTab(), &first);  // a drag does not select

    // The close button under the pointer closes its tab; the new-tab button adds one.
    auto& closing = item(2);
    ASSERT_TRUE(xdotool(moveTo(closing, closing.get_width() / 2.0, 20)));
    ASSERT_TRUE(waitUntil([&] { return closing.closeButton().get_child_visible() && closing.closeButton().get_mapped(); }, 5));
    auto& close = closing.closeButton();
    ASSERT_TRUE(xdotool(moveTo(close, close.get_width() / 2.0, close.get_height() / 2.0) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"Page c", "Page a"}; }));
    auto& newTab = strip.newTabButton();
    ASSERT_TRUE(waitUntil([&] { return newTab.get_mapped(); }, 5));
    ASSERT_TRUE(waitUntilStill(newTab));  // the strip lays out again without the closed tab
    ASSERT_TRUE(xdotool(moveTo(newTab, newTab.get_width() / 2.0, newTab.get_height() / 2.0) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return window->tabs().size() == 3u; }));

    // The tab menu opens at the tab's item.
    ASSERT_TRUE(waitUntil([&] { return item(0).get_mapped(); }, 5));
    ASSERT_TRUE(window->layout().showTabMenu(window->tabs()[0]->id));
    ASSERT_NE(window->layout().tabMenu(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return window->layout().tabMenu()->get_visible(); }, 5));
    window->layout().tabMenu()->popdown();
}

TEST_F(TopTabsWindowSwitchTest, TheSavedButtonListsTheSavedLinksAndAChosenOneOpensInTheWindow) {
    server.route("/saved", {200, "text/html", "<title>Kept page</title>kept"});
    const auto saved = *Url::parse(server.url("/saved"));
    auto& library = SavedLinkLibrary::shared();
    ASSERT_TRUE(library.hasLoaded());  // by the window
    // The test home outlives the run: the link goes again at the end, whatever happens.
    struct Unsave {
        SavedLinkLibrary& library;
        Url url;
        ~Unsave() {
            library.removePage(url);
            library.flush();
        }
    } unsave{library, saved};
    ASSERT_TRUE(library.addPage(saved, "Kept page"));
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    ASSERT_NE(top(), nullptr);
    show();

    auto& button = top()->tabStrip().savedButton();
    ASSERT_TRUE(waitUntil([&] { return button.get_mapped(); }, 5));
    ASSERT_TRUE(xdotool(moveTo(button, button.get_width() / 2.0, button.get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return top()->savedLinks() && top()->savedLinks()->get_mapped(); }, 5));
    auto& popover = *top()->savedLinks();
    EXPECT_TRUE(button.has_css_class("qm-top-tabs-button-open"));
    EXPECT_EQ(popover.get_parent(), &button);
    Gtk::Widget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = drawnLabel(popover, "Kept page")) && row->get_width() > 0; }, 5));
    ASSERT_TRUE(waitForPaint(*row));
    screenshotDisplay("top-tabs-saved-links");

    // The button closes what it opened.
    ASSERT_TRUE(xdotool(moveTo(button, button.get_width() / 2.0, button.get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return !popover.get_visible(); }, 5));
    EXPECT_FALSE(button.has_css_class("qm-top-tabs-button-open"));
    letTimePass(0.3);  // a reopening by the same press would show by now
    EXPECT_FALSE(popover.get_visible()) << "the press that closed it opened it again";

    // A link chosen there opens in the window and the popover goes.
    ASSERT_TRUE(xdotool(moveTo(button, button.get_width() / 2.0, button.get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return popover.get_mapped() && (row = drawnLabel(popover, "Kept page")) && row->get_mapped(); }, 5));
    ASSERT_TRUE(waitForPaint(*row));
    ASSERT_TRUE(xdotool(moveTo(*row, row->get_width() / 2.0, row->get_height() / 2.0) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return server.wasRequested("/saved"); }));
    EXPECT_TRUE(waitUntil([&] { return window->selectedTab() && window->selectedTab()->url() == saved.str(); }));
    EXPECT_FALSE(popover.get_visible());
    EXPECT_EQ(titles().size(), 4u) << "opened beside the others";

    // While the strip is hidden the button is gone and nothing opens.
    top()->setTabsVisible(false);
    top()->toggleSavedLinks();
    letTimePass(0.2);  // a popover wrongly opened would show by now
    EXPECT_FALSE(popover.get_visible());
}

}  // namespace
}  // namespace quenmar::test
