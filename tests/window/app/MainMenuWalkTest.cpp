// The real application in the test process, in both modes: the menubar holds the items of its mode and
// not those of the other, and every enabled item, chosen from the menubar's own model, does something.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "base/BrowserSettings.h"
#include "base/BrowserShortcuts.h"
#include "base/JSONSettingsStorage.h"
#include "base/gtk/QMWindowController.h"
#include "base/gtk/ShortcutMenus.h"
#include "app/gtk/QuenmarApplication.h"
#include "data/SystemService.h"
#include "data/gtk/CreateAppWindowController.h"
#include "foundation/Dialogs.h"
#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "web/gtk/WebViewConfiguration.h"
#include "web/gtk/PageScript.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {

struct MenuEntry {
    std::string path;    // "File > New Tab"
    std::string action;  // "app.newWorkspace"
    std::optional<std::string> target;
    int section = 0;     // items between two separators share a section
};

struct MenuWalk {
    std::vector<MenuEntry> items;
    std::vector<std::string> submenus;  // "View > Tab Placement"

    std::vector<const MenuEntry*> withAction(const std::string& action) const {
        std::vector<const MenuEntry*> found;
        for (const auto& item : items)
            if (item.action == action) found.push_back(&item);
        return found;
    }
    bool hasSubmenu(const std::string& path) const { return std::count(submenus.begin(), submenus.end(), path) > 0; }
};

void walkMenu(GMenuModel* model, const std::string& prefix, MenuWalk& walk, int& section) {
    for (int index = 0; index < g_menu_model_get_n_items(model); ++index) {
        const auto label = shortcut_menus::stringAttribute(model, index, G_MENU_ATTRIBUTE_LABEL).value_or("");
        if (GMenuModel* sectionModel = g_menu_model_get_item_link(model, index, G_MENU_LINK_SECTION)) {
            ++section;
            walkMenu(sectionModel, prefix, walk, section);
            ++section;
            g_object_unref(sectionModel);
        }
        if (GMenuModel* submenu = g_menu_model_get_item_link(model, index, G_MENU_LINK_SUBMENU)) {
            const auto path = prefix.empty() ? label : prefix + " > " + label;
            walk.submenus.push_back(path);
            ++section;
            walkMenu(submenu, path, walk, section);
            ++section;
            g_object_unref(submenu);
        }
        if (const auto action = shortcut_menus::stringAttribute(model, index, G_MENU_ATTRIBUTE_ACTION)) {
            MenuEntry entry{prefix + " > " + label, *action, std::nullopt, section};
            if (GVariant* target = g_menu_model_get_item_attribute_value(model, index, G_MENU_ATTRIBUTE_TARGET, nullptr)) {
                if (g_variant_is_of_type(target, G_VARIANT_TYPE_STRING)) entry.target = g_variant_get_string(target, nullptr);
                g_variant_unref(target);
            }
            walk.items.push_back(std::move(entry));
        }
    }
}

MenuWalk walkMenubar(Gtk::Application& application) {
    MenuWalk walk;
    int section = 0;
    if (auto menubar = application.get_menubar()) walkMenu(menubar->gobj(), "", walk, section);
    return walk;
}

std::vector<std::shared_ptr<WorkspaceController>> openWorkspaces() {
    std::vector<std::shared_ptr<WorkspaceController>> found;
    for (const auto& controller : QMWindowController::openWindowControllers())
        if (auto workspace = std::dynamic_pointer_cast<WorkspaceController>(controller)) found.push_back(workspace);
    return found;
}

// Runs a script in the page and answers its string result once it has run.
std::string runPageScript(WebKitWebView* view, const std::string& script) {
    struct Read {
        bool done = false;
        std::string text;
    };
    auto read = std::make_shared<Read>();
    evaluateForString(view, script, [read](std::optional<std::string> text) {
        read->text = text.value_or("");
        read->done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!read->done && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    return read->text;
}

// What the page has selected, as the user sees it highlighted.
std::string pageSelection(WebKitWebView* view) { return runPageScript(view, "String(window.getSelection())"); }

// What a user could see change: the windows and their visible widgets (texts, toggles, focus, page
// addresses and zoom), the tabs, dialogs, stored settings, the clipboard and the requests of both servers.
struct Observed {
    ScriptedDialogs* dialogs = nullptr;
    test::LoopbackServer* server = nullptr;
    test::LoopbackServer* proxy = nullptr;
    std::string settingsPath;
};

void describeWidget(GtkWidget* widget, std::ostringstream& out, int depth) {
    if (!gtk_widget_get_visible(widget)) return;
    out << std::string(depth, ' ') << G_OBJECT_TYPE_NAME(widget);
    if (GTK_IS_LABEL(widget)) out << " '" << gtk_label_get_text(GTK_LABEL(widget)) << "'";
    if (GTK_IS_EDITABLE(widget) && !GTK_IS_TEXT(widget)) out << " text='" << gtk_editable_get_text(GTK_EDITABLE(widget)) << "'";
    if (GTK_IS_TOGGLE_BUTTON(widget)) out << " on=" << gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
    if (GTK_IS_CHECK_BUTTON(widget)) out << " on=" << gtk_check_button_get_active(GTK_CHECK_BUTTON(widget));
    if (!gtk_widget_get_sensitive(widget)) out << " insensitive";
    if (gtk_widget_has_focus(widget)) out << " focus";
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        auto* view = WEBKIT_WEB_VIEW(widget);
        const char* uri = webkit_web_view_get_uri(view);
        out << " uri=" << (uri ? uri : "") << " zoom=" << webkit_web_view_get_zoom_level(view)
            << " muted=" << webkit_web_view_get_is_muted(view);
    }
    out << "\n";
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        describeWidget(child, out, depth + 1);
}

std::string snapshot(const Observed& observed) {
    std::ostringstream out;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        if (gtk_widget_get_visible(GTK_WIDGET(window))) {
            const char* title = gtk_window_get_title(window);
            out << "window '" << (title ? title : "") << "' " << gtk_widget_get_width(GTK_WIDGET(window)) << "x"
                << gtk_widget_get_height(GTK_WIDGET(window)) << " full=" << gtk_window_is_fullscreen(window)
                << " max=" << gtk_window_is_maximized(window) << "\n";
            describeWidget(GTK_WIDGET(window), out, 1);
        }
        g_object_unref(window);
    }
    for (const auto& workspace : openWorkspaces()) {
        out << "workspace tabs=" << workspace->tabs().size() << " selected=" << (workspace->selectedTab() ? workspace->selectedTab()->id : "")
            << " quickOpen=" << workspace->quickOpen().isVisible() << "\n";
        if (auto* tab = workspace->selectedTab()) {
            auto* view = tab->webView().view();
            out << "selection=" << pageSelection(view) << " zoom=" << webkit_web_view_get_zoom_level(view)
                << " inspector=" << (webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view)) != nullptr) << "\n";
        }
    }
    out << "alerts=" << observed.dialogs->alerts().size() << " prompts=" << observed.dialogs->prompts().size() << "\n";
    out << "settings=" << test::readText(observed.settingsPath) << "\n";
    out << "clipboard=" << test::clipboardText(2) << "\n";
    out << "requests=" << observed.server->requests().size() << " proxied=" << observed.proxy->requests().size() << "\n";
    return out.str();
}

bool anyPageLoading() {
    for (const auto& workspace : openWorkspaces()) {
        for (const auto& tab : workspace->tabs()) {
            if (tab->webView().view() && webkit_web_view_is_loading(tab->webView().view())) return true;
        }
    }
    return false;
}

// A window asked for a new size that it does not have yet.
bool anyResizePending() {
    for (const auto& workspace : openWorkspaces()) {
        if (!workspace->isWindowLoaded() || !workspace->window().get_visible()) continue;
        int width = 0, height = 0;
        workspace->window().get_default_size(width, height);
        if (width > 0 && height > 0 && (width != workspace->window().get_width() || height != workspace->window().get_height())) return true;
    }
    return false;
}

// Waits until nothing loads or resizes and the snapshot holds still between two looks 0.15 s apart. The main
// loop turns before each look, so that a page script's own turn of the loop never runs inside the wait's.
std::string settle(const Observed& observed) {
    std::string last = snapshot(observed);
    for (int look = 0; look < 60; ++look) {
        test::letTimePass(0.15);  // a quiet stretch this long is what settled means
        auto now = snapshot(observed);
        if (now == last && !anyPageLoading() && !anyResizePending()) return now;
        last = std::move(now);
    }
    return last;
}

bool stateMatches(Gtk::Application& application, const MenuEntry& item) {
    if (!item.target || item.action.rfind("app.", 0) != 0) return false;
    GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(application.gobj()), item.action.c_str() + 4);
    if (!state) return false;
    const bool same = g_variant_is_of_type(state, G_VARIANT_TYPE_STRING) && *item.target == g_variant_get_string(state, nullptr);
    g_variant_unref(state);
    return same;
}

class MainMenuWalkTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk()) << "no display";
        isApp = GetParam();
        server.route("/menu-page", test::HttpResponse::page("Menu Page"));
        server.route("/second-page", test::HttpResponse::page("Second Page"));
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
        // Every page address outside this machine goes to a recording stand-in, never to the network.
        const char* const ignored[] = {"127.0.0.1", "localhost", nullptr};
        auto* proxySettings = webkit_network_proxy_settings_new(("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), ignored);
        webkit_network_session_set_proxy_settings(makeWebViewConfiguration().session.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxySettings);
        webkit_network_proxy_settings_free(proxySettings);
    }
    void TearDown() override {
        for (const auto& controller : std::vector(QMWindowController::openWindowControllers())) controller->close();
        // Let the closed windows' last events run before they are forgotten.
        test::settleMainLoop();
        QMWindowController::openWindowControllers().clear();
        webkit_network_session_set_proxy_settings(makeWebViewConfiguration().session.get(), WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
    }

    // The front workspace window shows the test page in one of at least two tabs, with nothing else open.
    std::shared_ptr<WorkspaceController> baseline(Gtk::Application& application) {
        if (openWorkspaces().empty()) application.activate_action("newWorkspace");
        auto front = openWorkspaces().front();
        if (auto* active = application.get_active_window()) {
            for (const auto& workspace : openWorkspaces())
                if (static_cast<Gtk::Window*>(&workspace->window()) == active) front = workspace;
        }
        front->showWindow();
        if (front->tabs().size() < 2) front->open(server.url("/second-page"));
        front->open(server.url("/menu-page"));
        return front;
    }

    // Windows opened by an item are closed again, whoever made them.
    void closeWindowsOtherThan(const std::set<GtkWindow*>& kept) {
        GListModel* toplevels = gtk_window_get_toplevels();
        std::vector<GtkWindow*> extra;
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
            if (!kept.count(window) && gtk_widget_get_visible(GTK_WIDGET(window))) extra.push_back(window);
            g_object_unref(window);
        }
        for (auto* window : extra) {
            bool closed = false;
            for (const auto& controller : std::vector(QMWindowController::openWindowControllers())) {
                if (controller->isWindowLoaded() && controller->window()->gobj() == window) {
                    controller->close();
                    closed = true;
                }
            }
            if (!closed) gtk_window_close(window);
        }
        test::letTimePass(0.2);  // the closed windows go
    }

    bool isApp = false;
    test::TempDir dir;
    test::LoopbackServer server;
    test::LoopbackServer proxy;
    ScriptedDialogs dialogs;
};

TEST_P(MainMenuWalkTest, ItemsOfTheModeAreThereAndEveryEnabledItemDoesSomething) {
    auto application = QuenmarApplication::create(isApp);
    Observed observed{&dialogs, &server, &proxy, dir.file("settings.json")};
    MenuWalk walk;
    std::vector<std::string> handled, idle, disabled, handedToWindowManager;
    bool quitByItem = false, quitByGuard = false;

    // The user's own key for New Tab, stored before the launch (Option-Command-T: Alt+Ctrl+T here).
    BrowserSettings::shared().storage().set(kShortcutsSettingsKey,
                                            std::string(R"({"newBrowserTab":{"binding":{"key":"t","modifierValue":1572864}}})"));

    auto check = [&] {
        walk = walkMenubar(*application);
        // The launch applied the shortcuts to the menus: the user's key and the defaults.
        auto accels = [&](const char* action) {
            std::vector<std::string> list;
            for (const auto& accel : application->get_accels_for_action(action)) list.push_back(accel);
            return list;
        };
        EXPECT_EQ(accels("win.newBrowserTab"), std::vector<std::string>{"<Control><Alt>t"});
        EXPECT_EQ(accels("app.newWorkspace"), std::vector<std::string>{"<Control>n"});
        // The application's own alerts and prompts are answered by the script from here on.
        Dialogs::setShared(&dialogs);

        // Items of the mode, and only those.
        auto present = [&](const std::string& action) { return !walk.withAction(action).empty(); };
        for (const char* both : {"app.newWorkspace", "app.closeCurrentTab", "app.showSettings", "app.openChromeWebStore",
                                 "app.changeSearchEngine", "win.openURL", "app.terminate"})
            EXPECT_TRUE(present(both)) << both;
        for (const char* browserOnly : {"app.checkForUpdates", "app.makeApp", "app.showHistory", "app.reopenLastClosedTab", "app.changeTabPlacement"})
            EXPECT_EQ(present(browserOnly), !isApp) << browserOnly;
        EXPECT_EQ(present("win.editApp"), isApp);
        EXPECT_TRUE(walk.hasSubmenu("Quenmar > Search Engine"));
        EXPECT_TRUE(walk.hasSubmenu("View > Window Size"));
        EXPECT_EQ(walk.hasSubmenu("View > Tab Placement"), !isApp);
        EXPECT_EQ(walk.hasSubmenu("Develop"), !isApp);
        // The separator above Show History goes with it: Back and the tab search then share a section.
        const auto back = walk.withAction("win.goBack");
        const auto search = walk.withAction("win.searchTabsAndHistory");
        ASSERT_EQ(back.size(), 1u);
        ASSERT_EQ(search.size(), 1u);
        EXPECT_EQ(back[0]->section == search[0]->section, isApp);

        // The submenus the launch installs.
        std::vector<std::string> engines, placements;
        for (const auto* item : walk.withAction("app.changeSearchEngine")) engines.push_back(item->target.value_or(""));
        EXPECT_EQ(engines, (std::vector<std::string>{"google", "duckduckgo", "bing", "ecosia", "startpage", "kagi", "brave", "qwant",
                                                     "yahoo", "baidu", "yandex", "custom"}));
        for (const auto* item : walk.withAction("app.changeTabPlacement")) placements.push_back(item->path + "=" + item->target.value_or(""));
        if (!isApp) {
            EXPECT_EQ(placements, (std::vector<std::string>{"View > Tab Placement > Top=top", "View > Tab Placement > Left=sidebar"}));
        }
        std::vector<std::string> sizeItems;
        for (const auto& item : walk.items)
            if (item.path.rfind("View > Window Size > ", 0) == 0) sizeItems.push_back(item.path.substr(21));
        ASSERT_GE(sizeItems.size(), 2u);
        EXPECT_EQ(sizeItems[0], "Custom Screen Width Size...");
        EXPECT_EQ(sizeItems[1], "Custom Screen Height Size...");

        if (isApp) {
            // The test process is no bundle, so the app finds no manifest: its window says the app is broken,
            // and a new window is an ordinary one at its quick-open panel.
            ASSERT_FALSE(openWorkspaces().empty());
            EXPECT_EQ(openWorkspaces().front()->pageArea().tutorialText(), "This app is broken, please recreate it again using Quenmar!");
            std::set<GtkWindow*> kept;
            for (const auto& workspace : openWorkspaces()) kept.insert(GTK_WINDOW(workspace->window().gobj()));
            application->activate_action("newWorkspace");
            auto plainWindow = openWorkspaces().back();
            EXPECT_FALSE(kept.count(GTK_WINDOW(plainWindow->window().gobj())));
            EXPECT_TRUE(test::waitUntil([&] { return plainWindow->quickOpen().isVisible(); }));
            EXPECT_TRUE(plainWindow->selectedTab() && !plainWindow->selectedTab()->url());
            closeWindowsOtherThan(kept);
        }

        // Every enabled item, in menu order, quitting last.
        std::vector<MenuEntry> order = walk.items;
        std::stable_partition(order.begin(), order.end(), [](const MenuEntry& item) { return item.action != "app.terminate"; });
        for (const auto& item : order) {
            auto front = baseline(*application);
            // Size presets may share a size: each starts from a page size that none of them has, once the window
            // has it (a window grows and shrinks late on a busy machine, and quiet spells can come before that).
            const bool sizeItem = item.path.rfind("View > Window Size > ", 0) == 0;
            const auto pageSize = [&] { return std::pair{front->pageArea().pages().get_width(), front->pageArea().pages().get_height()}; };
            if (sizeItem) {
                front->windowMenu().setPageSize(600, 500);
                EXPECT_TRUE(test::waitUntil([&] { return pageSize() == std::pair{600, 500}; })) << item.path << ": the page stayed "
                                                                                                   << pageSize().first << "x" << pageSize().second;
            }
            // Items whose effect is already in place start from a state they change.
            if (auto* tab = front->selectedTab()) {
                if (item.action == "win.resetZoom") webkit_web_view_set_zoom_level(tab->webView().view(), 1.5);
                if (item.action == "win.findNextInPage" || item.action == "win.findPreviousInPage") tab->findController().hide(false);
                // Copy needs something selected in the page (with nothing, the page may still offer it); Select All
                // starts from nothing selected.
                if (item.action == "win.copy" || item.action == "win.selectAll") {
                    runPageScript(tab->webView().view(), item.action == "win.copy" ? "getSelection().selectAllChildren(document.body); 'done'"
                                                                                   : "getSelection().removeAllRanges(); 'done'");
                    test::letTimePass(0.3);  // no signal tells when the selection reaches the commands' state
                }
            }
            const bool isAppAction = item.action.rfind("app.", 0) == 0;
            GActionGroup* group = isAppAction ? G_ACTION_GROUP(application->gobj()) : G_ACTION_GROUP(front->window().gobj());
            const std::string name = item.action.substr(item.action.find('.') + 1);
            if (!g_action_group_has_action(group, name.c_str()) || !g_action_group_get_action_enabled(group, name.c_str())) {
                disabled.push_back(item.path);
                continue;
            }
            // The window manager carries these out and this display has none: WindowMenuProgram runs them under one.
            if (item.action == "win.performMiniaturize" || item.action == "win.toggleFullScreen") {
                handedToWindowManager.push_back(item.path);
                continue;
            }
            std::set<GtkWindow*> kept;
            for (const auto& workspace : openWorkspaces()) kept.insert(GTK_WINDOW(workspace->window().gobj()));
            const auto before = settle(observed);
            GVariant* parameter = item.target ? g_variant_new_string(item.target->c_str()) : nullptr;
            if (item.action == "app.terminate") {
                quitByItem = true;
                g_action_group_activate_action(group, name.c_str(), parameter);
                return;  // the application's loop ends here
            }
            // A modal dialog (printing, say) runs its own loop: seeing it counts, and it is cancelled.
            bool sawModalDialog = false;
            auto dialogWatch = Glib::signal_timeout().connect([&sawModalDialog] {
                for (auto* toplevel : Gtk::Window::list_toplevels()) {
                    if (GTK_IS_DIALOG(toplevel->gobj()) && toplevel->get_visible()) {
                        sawModalDialog = true;
                        gtk_dialog_response(GTK_DIALOG(toplevel->gobj()), GTK_RESPONSE_CANCEL);
                    }
                }
                return true;
            }, 300);
            const auto promptsBefore = dialogs.prompts().size();
            const bool reloadItem = item.action == "win.reloadURL" || item.action == "win.clearCacheAndReload" || item.action == "win.clearAllAndReload";
            const auto requestsBefore = server.requests().size();
            g_action_group_activate_action(group, name.c_str(), parameter);
            // A size item's effect: the page has a new size, or the item asks for one.
            if (sizeItem) test::waitUntil([&] { return pageSize() != std::pair{600, 500} || dialogs.prompts().size() > promptsBefore; });
            // A reload's effect: the page asked for again, which clearing the cache first can put off.
            if (reloadItem) test::waitUntil([&] { return server.requests().size() > requestsBefore; });
            const bool changed = before != settle(observed);
            dialogWatch.disconnect();
            if (item.action == "app.makeApp") {
                // The window starts from the front tab's address, and Escape closes it.
                std::shared_ptr<CreateAppWindowController> maker;
                for (const auto& controller : QMWindowController::openWindowControllers())
                    if (auto found = std::dynamic_pointer_cast<CreateAppWindowController>(controller)) maker = found;
                EXPECT_TRUE(maker && maker->isWindowLoaded()) << "Make an App showed no window";
                if (maker && maker->isWindowLoaded()) {
                    EXPECT_EQ(maker->urlEntry().text(), server.url("/menu-page"));
                    EXPECT_TRUE(test::waitForPaint(*maker->window()));
                    const auto onScreen = [] { return !test::runCommand("xdotool search --onlyvisible --name '^Make an App$'").output.empty(); };
                    EXPECT_TRUE(test::waitUntil(onScreen, 5)) << "Make an App is not on screen";
                    EXPECT_TRUE(test::pressKeys(*maker->window(), "Escape"));
                    EXPECT_TRUE(test::waitUntil([&] { return !onScreen(); }, 5)) << "Escape left Make an App open";
                }
            }
            const bool alreadyInEffect = stateMatches(*application, item);
            (changed || alreadyInEffect || sawModalDialog ? handled : idle).push_back(item.path);
            closeWindowsOtherThan(kept);
        }
    };

    application->signal_startup().connect([&] { Glib::signal_idle().connect_once(check); }, true);
    Glib::signal_timeout().connect_seconds_once(
        [&] {
            quitByGuard = true;
            application->quit();
        },
        150);
    char name[] = "quenmar";
    char* argv[] = {name, nullptr};
    application->run(1, argv);

    std::ostringstream summary;
    for (const auto& path : handled) summary << "  handled: " << path << "\n";
    for (const auto& path : disabled) summary << "  disabled: " << path << "\n";
    std::cout << summary.str();
    EXPECT_TRUE(idle.empty()) << "enabled items that did nothing:\n  " << [&] {
        std::string list;
        for (const auto& path : idle) list += path + "\n  ";
        return list;
    }();
    EXPECT_TRUE(quitByItem && !quitByGuard) << "Quit did not end the application";

    // What the shell's own items did.
    const auto wasHandled = [&](const std::string& path) { return std::count(handled.begin(), handled.end(), path) > 0; };
    for (const char* path : {"File > New Window", "File > Close Tab or Window", "File > Open Location…", "Window > Chrome Web Store",
                             "Quenmar > Search Engine > DuckDuckGo", "Quenmar > Search Engine > Google", "Help > Quenmar Help"})
        EXPECT_TRUE(wasHandled(path)) << path;
    EXPECT_EQ(dialogs.alerts().back().title, "Help isn’t available for Quenmar.");
    // Minimize and full screen are offered in every window.
    EXPECT_EQ(handedToWindowManager, (std::vector<std::string>{"Window > Minimize", "Window > Enter or Exit Full Screen"}));
    if (isApp) {
        // The store page goes to the browser; there is none here, so the app says so.
        std::vector<std::string> titles;
        for (const auto& alert : dialogs.alerts()) titles.push_back(alert.title);
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Quenmar is needed to open this link"), 1) << ::testing::PrintToString(titles);
        EXPECT_TRUE(proxy.requests().empty());
    } else {
        EXPECT_TRUE(wasHandled("Quenmar > Make an App…"));
        EXPECT_TRUE(wasHandled("View > Tab Placement > Top"));
        bool storeRequested = false;
        for (const auto& request : proxy.requests()) storeRequested = storeRequested || request.target.find("chromewebstore.google.com") == 0;
        EXPECT_TRUE(storeRequested) << "the store page was not opened";
    }
    EXPECT_TRUE(wasHandled("Quenmar > Settings…"));
}

INSTANTIATE_TEST_SUITE_P(Modes, MainMenuWalkTest, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "GeneratedApp" : "Browser"; });

}  // namespace
}  // namespace quenmar
