// A real workspace window driven by real pointer and key input: the tab context menu of a right-clicked
// tab row, and the keys that the window content routes around the page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>

#include "base/BrowserShortcuts.h"
#include "web/BrowserNetworkMonitor.h"
#include "web/TabSchedules.h"
#include "ChromeInput.h"
#include "../sidebar/SidebarTabCells.h"
#include "../../support/GtkTestSupport.h"
#include "support/LoopbackServer.h"
#include "../../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// Records the keys the page sees, in a text field and anywhere else.
constexpr const char* kFieldPage = R"(<title>Field</title><input id="field" style="width:300px">
<script>window.seen = []; addEventListener('keydown', e => {
  if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) seen.push((e.ctrlKey ? 'ctrl+' : '') + e.key); }, true);</script>)";

// Each section of a menu model as the labels it holds; submenus open as "Title>".
std::vector<std::vector<std::string>> sections(GMenuModel* model) {
    std::vector<std::vector<std::string>> result;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION);
        if (!section) continue;
        std::vector<std::string> labels;
        for (int j = 0; j < g_menu_model_get_n_items(section); ++j) {
            GVariant* label = g_menu_model_get_item_attribute_value(section, j, G_MENU_ATTRIBUTE_LABEL, G_VARIANT_TYPE_STRING);
            std::string text = label ? g_variant_get_string(label, nullptr) : "";
            if (label) g_variant_unref(label);
            if (GMenuModel* submenu = g_menu_model_get_item_link(section, j, G_MENU_LINK_SUBMENU)) {
                text += ">";
                g_object_unref(submenu);
            }
            labels.push_back(text);
        }
        g_object_unref(section);
        result.push_back(labels);
    }
    return result;
}

class WorkspaceChromeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/a", "/b"})
            server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title><p>page " + (path + 1) + "</p>"});
        server.route("/field", {200, "text/html", kFieldPage});
        BrowserNetworkMonitor::shared().update(true);
        ensureWebEnvironment();
        window = &windows.make();
    }
    WorkspaceTab& openLoaded(const std::string& path, bool newTab) {
        if (newTab) window->newBrowserTab(false);
        window->open(server.url(path));
        EXPECT_TRUE(waitForLoad(*window->selectedTab(), server.url(path)));
        return *window->selectedTab();
    }
    std::vector<std::string> seen(WorkspaceTab& tab) {
        std::vector<std::string> keys;
        auto text = evaluate(tab.webView().view(), "seen.join(' ')");
        if (!text) return keys;
        std::string word;
        for (char c : *text + " ") {
            if (c == ' ') {
                if (!word.empty()) keys.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        return keys;
    }

    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

TEST_F(WorkspaceChromeWindowTest, ARightClickedPinnedPlayingScheduledTabShowsItsMenuAndUnloadsAfterTwoHours) {
    auto& tab = openLoaded("/a", false);
    window->pins().togglePin(tab.id);
    tab.isPlayingAudio = true;
    window->schedules().scheduleUnload(tab.id, SidebarScheduleRequest::after(60));
    window->window().present();
    ASSERT_TRUE(test::waitForPaint(window->window()));

    // The tab list rebuilds its rows as the countdown runs: aim at the first row as it is now, at once.
    std::string aim;
    SidebarTabCell* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto rows = visibleTabCells(window->layout().view());
        row = rows.empty() ? nullptr : rows.front();
        if (row) aim = moveTo(*row, row->get_width() / 2.0, row->get_height() / 2.0);
        return !aim.empty();
    }, 10));
    // The row aimed at may be gone by the time its menu is looked for: ask the rows there are now.
    auto openMenu = [&]() -> Gtk::PopoverMenu* {
        for (auto* cell : visibleTabCells(window->layout().view()))
            if (cell->contextMenu() && cell->contextMenu()->get_visible()) return cell->contextMenu();
        return nullptr;
    };
    auto shown = [&] { return openMenu() != nullptr; };
    ASSERT_TRUE(xdotool("windowfocus --sync " + xidOf(window->window()) + " " + aim + " sleep 0.3 click 3"));
    // A press that lands while its row is being replaced is lost with it: press again.
    if (!waitUntil(shown, 3)) {
        ASSERT_TRUE(xdotool(aim + " sleep 0.3 click 3"));
    }
    ASSERT_TRUE(waitUntil(shown, 10));
    auto& menu = *openMenu();
    using Sections = std::vector<std::vector<std::string>>;
    EXPECT_EQ(sections(G_MENU_MODEL(menu.get_menu_model()->gobj())),
              (Sections{{"Reload", "Reload and>"},
                        {"Mute Tab"},
                        {"Unpin", "Save This Link"},
                        {"Copy URL", "Duplicate Tab", "Make an App"},
                        {"Unload", "Unload after>", "Cancel Scheduled Unload"},
                        {"Remove", "Close All Tabs"}}));

    // Into the submenu and onto "2 Hours", with the pointer.
    ASSERT_TRUE(clickMenuItem(menu, "Unload after", [&] { return !aimAtMenuItem(menu, "2 Hours").empty(); }));
    ASSERT_TRUE(clickMenuItem(menu, "2 Hours", [&] {
        return tab.unloadSchedule &&
               std::chrono::duration<double>(tab.unloadSchedule->deadline - tab.unloadSchedule->start).count() == 7200;
    }));
    // The menu goes soon after it closes.
    EXPECT_TRUE(waitUntil([&] { return !shown(); }));
}

TEST_F(WorkspaceChromeWindowTest, TabChordsBeatThePageWhileOtherChordsReachIt) {
    auto& first = openLoaded("/field", false);
    auto& second = openLoaded("/b", true);
    window->selectTab(first);
    window->window().present();
    ASSERT_TRUE(test::waitForPaint(window->window()));
    ASSERT_TRUE(clickElement(first.webView().view(), "#field", 1, false));
    ASSERT_TRUE(waitUntil([&] { return evaluate(first.webView().view(), "document.activeElement.id") == std::optional<std::string>("field"); }, 5));

    // Ctrl+K belongs to nothing of the browser's: the page sees it, and the letters typed after it.
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+k x"));
    ASSERT_TRUE(waitUntil([&] { return seen(first).size() >= 2; }, 5));
    EXPECT_EQ(seen(first), (std::vector<std::string>{"ctrl+k", "x"}));
    EXPECT_EQ(window->selectedTab(), &first);

    // The chord of "select tab 2" selects tab 2; the page never sees it.
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+2"));
    ASSERT_TRUE(waitUntil([&] { return window->selectedTab() == &second; }, 5));
    letTimePass(0.3);  // a key the page wrongly saw would have reached its listener
    EXPECT_EQ(seen(first), (std::vector<std::string>{"ctrl+k", "x"}));
}

TEST_F(WorkspaceChromeWindowTest, KeysThePageLeavesReachTheWindowAfterIt) {
    auto& tab = openLoaded("/a", false);
    webkit_web_view_load_uri(tab.webView().view(), server.url("/b").c_str());
    ASSERT_TRUE(waitForLoad(tab, server.url("/b")));
    ASSERT_TRUE(waitUntil([&] { return webkit_web_view_can_go_back(tab.webView().view()); }, 5));
    window->window().present();
    ASSERT_TRUE(test::waitForPaint(window->window()));
    ASSERT_TRUE(clickElement(tab.webView().view(), "p", 1, false));
    // The alternate back key, bound to Ctrl+', which nothing in the page uses: it passes the page and
    // reaches the window. (The page itself takes Ctrl+Left, the default, to move by words.)
    auto& shortcuts = BrowserShortcuts::shared();
    const auto bound = shortcuts.setBinding(BrowserShortcut("'", modifier::command), "goBackAlternate");
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+apostrophe"));
    const bool wentBack = waitForLoad(tab, server.url("/a"));
    EXPECT_TRUE(shortcuts.resetBinding("goBackAlternate").ok());
    EXPECT_TRUE(wentBack);
}

}  // namespace
}  // namespace quenmar::test
