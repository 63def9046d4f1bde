// The shortcut table's keys pressed on a real browser window with the main menu's accelerators: commands
// that no menu item shows work by their key, Search Tabs and History follows the arrangement, and a
// symbol key answers with Shift as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/BrowserSettings.h"
#include "app/MainMenu.h"
#include "base/gtk/ShortcutMenus.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "window/support/GtkTestSupport.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

// The main menu as the application builds it, its items bound to the table's commands.
Glib::RefPtr<Gio::Menu> mainMenubar(BrowserShortcuts& shortcuts) {
    auto menubar = Gio::Menu::create();
    for (const auto& section : mainMenu(false)) {
        auto menu = Gio::Menu::create();
        for (const auto& entry : section.entries) {
            // Entries of other kinds are left out, so each submenu is one flat list of items.
            if (entry.kind != MainMenuEntry::Kind::item) continue;
            auto item = Gio::MenuItem::create(entry.title, entry.action);
            // Binding comes before append_item because a GMenu copies the item's attributes when
            // it is added; a later change to the item would not reach the menu. An entry without a
            // command ID keeps just its title and action.
            if (!entry.commandID.empty()) shortcut_menus::bind(item, entry.commandID, shortcuts);
            menu->append_item(item);
        }
        menubar->append_submenu(section.title, menu);
    }
    return menubar;
}

// Each test gets its own shortcut table and storage, so a key recorded in one test does not show
// up in the next. The application and BrowserSettings are shared by the whole process, so TearDown
// clears what a test leaves in them.
class WindowShortcutKeys : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/page", {200, "text/html", "<title>Keys</title><body>keys</body>"});
        menubar = mainMenubar(shortcuts);
        shortcut_menus::apply(menubar, testApplication(), shortcuts);
    }
    void TearDown() override {
        // The shared test application keeps no keys for the tests after this one.
        for (const auto& action : testApplication().list_action_descriptions()) testApplication().unset_accels_for_action(action);
        // The search test ends with the top tabs; the next test's window has to start with the
        // sidebar again.
        BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    }
    // Returns a window that shows /page and has painted. The checks are EXPECT because ASSERT
    // returns without a value, which a function returning a reference cannot do; after a failed
    // load the test therefore goes on with the window as it is.
    WorkspaceController& loadedWindow() {
        auto& window = windows.make();
        window.open(server.url("/page"));
        EXPECT_TRUE(waitForLoad(*window.selectedTab(), server.url("/page")));
        window.window().present();
        EXPECT_TRUE(waitForPaint(window.window()));
        return window;
    }
    // Presses the keys and waits for the effect; false when it did not show.
    bool press(WorkspaceController& window, const std::string& keys, const std::function<bool()>& effect) {
        // The effect is a state and not a change: if it already holds, this returns true whatever
        // the key did. Callers therefore start from the opposite state. When the keys cannot be
        // sent, the effect is not waited for.
        return pressKeys(window.window(), keys) && waitUntil(effect, 5);
    }

    // Members are destroyed in reverse order, so the windows go before the server their pages come
    // from, and the shortcut table goes before the storage its callback refers to.
    LoopbackServer server;
    TestWindows windows;
    MemorySettingsStorage storage;
    BrowserShortcuts shortcuts{[this]() -> BrowserSettingsStorage& { return storage; }};
    Glib::RefPtr<Gio::Menu> menubar;
};

TEST_F(WindowShortcutKeys, OpenTabsAndHistoryKeysOpenQuickOpenAndFollowARecordedKey) {
    auto& window = loadedWindow();
    // Escape is part of each round: with quick open still showing, the next key would pass without
    // having done anything.
    for (const char* keys : {"ctrl+p", "ctrl+o", "ctrl+l"}) {
        EXPECT_TRUE(press(window, keys, [&] { return window.quickOpen().isVisible(); })) << keys << " did not open quick open";
        EXPECT_TRUE(press(window, "Escape", [&] { return !window.quickOpen().isVisible(); }));
    }

    // A key recorded for the command moves it: the old key does nothing.
    ASSERT_TRUE(shortcuts.setBinding(BrowserShortcut("k", modifier::command), "openURL"));
    // SetUp gave the application the keys the table had then; applying the same menubar again
    // carries the recorded key over to it.
    shortcut_menus::apply(menubar, testApplication(), shortcuts);
    EXPECT_TRUE(press(window, "ctrl+k", [&] { return window.quickOpen().isVisible(); })) << "the recorded key did not open quick open";
    EXPECT_TRUE(press(window, "Escape", [&] { return !window.quickOpen().isVisible(); }));
    // press would wait for an effect, but here the absence of one is checked, so the keys are sent
    // on their own.
    ASSERT_TRUE(pressKeys(window.window(), "ctrl+p"));
    letTimePass(0.5);  // the key has arrived: quick open must not show
    EXPECT_FALSE(window.quickOpen().isVisible()) << "the old key still opens quick open";
}

TEST_F(WindowShortcutKeys, SearchTabsAndHistoryFocusesTheSidebarSearchAndIsOffWithTopTabs) {
    auto& window = loadedWindow();
    auto* sidebar = dynamic_cast<SidebarWorkspaceLayout*>(&window.layout());
    ASSERT_TRUE(sidebar);
    // The text and the hidden sidebar set up the checks below: the command has to show the
    // sidebar, focus the field and select what is in it.
    sidebar->panel().searchField().set_text("old words");
    sidebar->setTabsVisible(false);
    auto search = std::dynamic_pointer_cast<Gio::SimpleAction>(window.window().lookup_action("searchTabsAndHistory"));
    ASSERT_TRUE(search) << "no window action answers the menu item";
    EXPECT_TRUE(search->get_enabled());
    auto& field = sidebar->panel().searchField();
    // A GTK entry hands the keyboard to a text widget inside it, so a focus widget below the field
    // counts as well as the field itself.
    const auto fieldHasFocus = [&] {
        auto* focus = window.window().get_focus();
        return focus && (focus == &field || focus->is_ancestor(field));
    };
    EXPECT_TRUE(press(window, "ctrl+shift+f", fieldHasFocus))
        << "the sidebar's search field did not take the keyboard";
    EXPECT_TRUE(sidebar->areTabsVisible()) << "the hidden sidebar shows again";
    int start = 0, end = 0;
    EXPECT_TRUE(field.get_selection_bounds(start, end));
    // "old words" has 3 + 1 + 5 = 9 characters, so a selection from 0 to 9 covers the whole text.
    EXPECT_EQ(end - start, 9) << "the field's text is selected";

    // The open window has to follow the changed setting by itself, so the same action object is
    // watched until it turns off.
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    EXPECT_TRUE(waitUntil([&] { return !search->get_enabled(); }, 5)) << "the top tabs have no search";
}

// The desktop's own navigation keys and the pointer's side buttons go back, forward and reload beside the
// table's keys, which stay as they are.
TEST_F(WindowShortcutKeys, AltArrowsSideButtonsAndF5NavigateBesideTheTableKeys) {
    server.route("/second", {200, "text/html", "<title>Second</title><body>second</body>"});
    auto& window = loadedWindow();
    auto& tab = *window.selectedTab();
    auto* view = tab.webView().view();
    // This second load puts /page behind /second in the view's history, which gives the keys and
    // side buttons below somewhere to go back to.
    webkit_web_view_load_uri(view, server.url("/second").c_str());
    ASSERT_TRUE(waitForLoad(tab, server.url("/second")));
    // True once the view stands at the path and has finished loading, so the next key or click
    // meets a settled page. The address is null until the view has one.
    const auto at = [&](const std::string& path) {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && uri == server.url(path) && !webkit_web_view_is_loading(view);
    };
    ASSERT_TRUE(waitForPaint(window.window()));
    EXPECT_TRUE(press(window, "alt+Left", [&] { return at("/page"); })) << "Alt+Left did not go back";
    EXPECT_TRUE(press(window, "alt+Right", [&] { return at("/second"); })) << "Alt+Right did not go forward";
    // A reload leaves the address as it was, so F5 is recognised by one more request for /second.
    // Each comparison adds 0 or 1 to the count.
    const auto requested = [&] {
        std::size_t n = 0;
        for (const auto& request : server.requests()) n += request.path == "/second";
        return n;
    };
    // Counted after Alt+Right, so a request made by going forward is not taken for the reload.
    const auto before = requested();
    EXPECT_TRUE(press(window, "F5", [&] { return requested() > before && at("/second"); })) << "F5 did not reload";

    auto& page = *Glib::wrap(tab.webView().widget());
    // The view is at /second after the reload: button 8 takes it to /page, and button 9 then has a
    // forward entry to return to.
    ASSERT_TRUE(pointAtWidget(page, "click 8"));
    EXPECT_TRUE(waitUntil([&] { return at("/page"); }, 5)) << "the back button of the pointer did nothing";
    ASSERT_TRUE(pointAtWidget(page, "click 9"));
    EXPECT_TRUE(waitUntil([&] { return at("/second"); }, 5)) << "the forward button of the pointer did nothing";

    // The menu still shows the table's keys, and the alternates are the actions' later keys.
    for (const auto& [action, alternate] :
         {std::pair{"win.goBack", "<Alt>Left"}, std::pair{"win.goForward", "<Alt>Right"}, std::pair{"win.reloadURL", "F5"}}) {
        const auto accels = testApplication().get_accels_for_action(action);
        // Stops the test before front() could be called on an empty list. Two keys are the least
        // that fit: the table's key first, the alternate behind it.
        ASSERT_GE(accels.size(), 2u) << action;
        EXPECT_NE(accels.front(), alternate) << action;
        EXPECT_NE(std::find(accels.begin(), accels.end(), Glib::ustring(alternate)), accels.end()) << action;
    }
}

TEST_F(WindowShortcutKeys, ZoomInAnswersTheEqualsKeyWithAndWithoutShift) {
    auto& window = loadedWindow();
    auto* view = window.selectedTab()->webView().view();
    // The level is the baseline the lambdas compare with. It is read again after each key, so the
    // second key must zoom in further and Ctrl+minus must go below the last level reached.
    double level = webkit_web_view_get_zoom_level(view);
    for (const char* keys : {"ctrl+equal", "ctrl+plus"}) {
        EXPECT_TRUE(press(window, keys, [&] { return webkit_web_view_get_zoom_level(view) > level; })) << keys << " did not zoom in";
        level = webkit_web_view_get_zoom_level(view);
    }
    EXPECT_TRUE(press(window, "ctrl+minus", [&] { return webkit_web_view_get_zoom_level(view) < level; }));
}

TEST_F(WindowShortcutKeys, SourceCodeOpenedWhileThePageLoadsFillsInWhenItArrives) {
    std::mutex mutex;
    std::condition_variable released;
    bool answer = false;
    // The handler holds the response back until release() runs, which keeps the page loading while
    // the source view is opened. The wait tests the flag, so a release that comes before the
    // request is not lost.
    server.route("/data.json", [&](const HttpRequest&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return answer; });
        return HttpResponse{200, "application/json", R"({"name": "quenmar", "list": [1, 2]})"};
    });
    // The flag is set under the mutex, so a waiting handler cannot miss it between its test and
    // its sleep. Calling this twice does no harm.
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            answer = true;
        }
        released.notify_all();
    };
    // A shared_ptr built with a deleter runs it even for a null pointer, so the response is
    // released when an ASSERT leaves the test early too. Declared after the mutex, the condition
    // and the flag, it runs while they still exist.
    const std::shared_ptr<void> releasedAtEnd(nullptr, [&](void*) { release(); });  // the server can stop
    auto& window = loadedWindow();
    window.open(server.url("/data.json"));
    // Waits for the request and not for the load, which cannot finish before the release.
    ASSERT_TRUE(waitUntil([&] { return server.wasRequested("/data.json"); }));
    ASSERT_TRUE(press(window, "ctrl+i", [&] { return window.pageArea().isShowingSource(); }));
    release();
    // The word stands in the JSON and not in the body of /page, so finding it shows that the late
    // response arrived in the editor.
    auto& body = window.pageArea().sourceView().bodyEditor();
    EXPECT_TRUE(waitUntil([&] { return body.text().find("quenmar") != std::string::npos; }, 10))
        << "the source view stayed empty: " << body.text().size() << " characters";
    ASSERT_TRUE(waitForPaint(window.window()));
    screenshotDisplay("source-view-filled-after-load");
}

TEST_F(WindowShortcutKeys, SourceCodeShowsInTheWindowAndItsBackButtonOrTheKeyReturnsToThePage) {
    auto& window = loadedWindow();
    // Counted with the browser window already open, so one more toplevel would mean that the
    // source view brought its own.
    const auto toplevels = Gtk::Window::list_toplevels().size();
    auto& source = window.pageArea().sourceView();
    ASSERT_TRUE(press(window, "ctrl+i", [&] { return window.pageArea().isShowingSource() && source.get_mapped(); }));
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), toplevels) << "the source opened a window of its own";
    EXPECT_EQ(source.get_root(), &window.window());
    EXPECT_FALSE(gtk_widget_get_mapped(window.selectedTab()->webView().widget())) << "the page stays on show under the source";
    EXPECT_TRUE(waitUntil([&] { return source.bodyEditor().text().find("keys") != std::string::npos; }));
    EXPECT_EQ(source.backButton().get_tooltip_text(), "Web View (Ctrl+I)");
    ASSERT_TRUE(waitForPaint(window.window()));
    screenshotDisplay("source-view-in-the-window");
    // The status stands at the strip's right end (short of the window's menu button over its corner), well
    // apart from the segment in the middle.
    double statusRight = 0, statusLeft = 0, segmentRight = 0, y = 0;
    auto& status = source.statusField();
    // Each translation turns a widget's edge into the strip's coordinates, which makes the three x
    // values comparable. The y value is overwritten each time and not used.
    ASSERT_TRUE(status.translate_coordinates(source.strip(), status.get_width(), 0, statusRight, y));
    ASSERT_TRUE(status.translate_coordinates(source.strip(), 0, 0, statusLeft, y));
    ASSERT_TRUE(source.modeButtons().translate_coordinates(source.strip(), source.modeButtons().get_width(), 0, segmentRight, y));
    // In a strip 1000 wide, the status must end at 920 or further right.
    EXPECT_GE(statusRight, source.strip().get_width() - 80) << "of " << source.strip().get_width();
    // With the segment ending at 560, the status must start beyond 600.
    EXPECT_GT(statusLeft - segmentRight, 40) << "the status sits against the segment";

    // The strip is the window's title bar: a double click there runs this desktop's action.
    auto settings = Gtk::Settings::get_default();
    // The setting belongs to the whole process, so its value is kept here and put back after the
    // two double clicks.
    const Glib::ustring action = settings->property_gtk_titlebar_double_click();
    settings->property_gtk_titlebar_double_click() = "Fill";
    const int width = window.window().get_width();
    // The clicks land on the status field, which lies in the strip, 60 ms apart so that they count
    // as one double click. The first pair widens the window; the second must bring back exactly
    // the old width.
    ASSERT_TRUE(pointAtWidget(source.statusField(), "click --repeat 2 --delay 60 1"));
    EXPECT_TRUE(waitUntil([&] { return window.window().get_width() > width; })) << window.window().get_width();
    ASSERT_TRUE(pointAtWidget(source.statusField(), "click --repeat 2 --delay 60 1"));
    EXPECT_TRUE(waitUntil([&] { return window.window().get_width() == width; })) << window.window().get_width();
    settings->property_gtk_titlebar_double_click() = action;

    // The segment's Header button shows the response headers.
    ASSERT_TRUE(clickWidget(*source.modeButtons().buttons().at(1).first));
    // The editor pages are named after the segment's tags, so tag 1 goes with the page "1".
    EXPECT_TRUE(waitUntil([&] { return source.editorTabs().get_visible_child_name() == "1"; }));
    EXPECT_EQ(source.modeButtons().selectedTag(), 1);

    ASSERT_TRUE(clickWidget(source.backButton()));
    EXPECT_TRUE(waitUntil([&] { return !window.pageArea().isShowingSource() && gtk_widget_get_mapped(window.selectedTab()->webView().widget()); }));
    // The back button has just returned to the page, so the first press must open the source and
    // the second must close it.
    EXPECT_TRUE(press(window, "ctrl+i", [&] { return window.pageArea().isShowingSource(); }));
    EXPECT_TRUE(press(window, "ctrl+i", [&] { return !window.pageArea().isShowingSource(); }));
}

}  // namespace
}  // namespace quenmar::test
