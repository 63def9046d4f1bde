// The page actions, tab menus, media controls and tab switcher of a real workspace window, driven through
// its window actions the way the menus send them.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

#include "app/MainMenu.h"
#include "web/BrowserNetworkMonitor.h"
#include "workspace/MediaControls.h"
#include "workspace/PageActionRules.h"
#include "../support/GtkTestSupport.h"
#include "support/LoopbackServer.h"
#include "../web/WebTestSupport.h"
#include "sidebar/SidebarTabCells.h"

#include <gdk/x11/gdkx.h>  // last: its macros clash with the headers above

namespace quenmar::test {
namespace {

// A page whose media elements are stand-ins, so the media script runs without an audio device.
constexpr const char* kFakeMedia = R"(<title>Media</title><script>
window.fakeMedia = [];
const original = document.querySelectorAll.bind(document);
document.querySelectorAll = (selector) => selector === "video, audio" ? window.fakeMedia : original(selector);
</script>media)";

class PageActionsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/a", "/b", "/c"})
            server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title>page " + (path + 1)});
        server.route("/media", {200, "text/html", kFakeMedia});
        BrowserNetworkMonitor::shared().update(true);
        window = &windows.make();
    }
    Glib::RefPtr<Gio::SimpleAction> action(const std::string& name) {
        return std::dynamic_pointer_cast<Gio::SimpleAction>(window->window().lookup_action(name));
    }
    bool enabled(const std::string& name) { return action(name) && action(name)->get_enabled(); }
    void activate(const std::string& name) { action(name)->activate(); }
    void activateForTab(const std::string& name, const std::string& id) {
        action(name)->activate(Glib::Variant<Glib::ustring>::create(id));
    }
    int requestsFor(const std::string& path) const {
        return static_cast<int>(server.requestsFor(path).size());
    }
    void openAndWait(const std::string& path) {
        window->open(server.url(path));
        ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url(path)));
    }

    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

// Labels of a menu model, depth first, submenus and sections included.
void collect(GMenuModel* model, std::vector<std::string>& labels) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        if (GVariant* label = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_LABEL, G_VARIANT_TYPE_STRING)) {
            labels.push_back(g_variant_get_string(label, nullptr));
            g_variant_unref(label);
        }
        for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
            if (GMenuModel* child = g_menu_model_get_item_link(model, i, link)) {
                collect(child, labels);
                g_object_unref(child);
            }
        }
    }
}

std::vector<std::string> labels(const Glib::RefPtr<Gio::MenuModel>& model) {
    std::vector<std::string> result;
    if (model) collect(G_MENU_MODEL(model->gobj()), result);
    return result;
}

// Real input from the X server (xdotool) to the window, while the main loop keeps running.
bool xdotool(Gtk::Window& window, const std::string& actions) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
    const std::string command = "xdotool windowfocus --sync " + xid + " mousemove --window " + xid + " 600 300 click 1 sleep 0.2 " + actions;
    gchar** argv = nullptr;
    g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr);
    GPid pid = 0;
    const bool spawned = g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                       nullptr, nullptr, &pid, nullptr);
    g_strfreev(argv);
    if (!spawned) return false;
    bool finished = false;
    g_child_watch_add(pid, [](GPid child, gint, gpointer done) {
        *static_cast<bool*>(done) = true;
        g_spawn_close_pid(child);
    }, &finished);
    return waitUntil([&] { return finished; });
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

TEST_F(PageActionsWindowTest, EveryMainMenuPageActionIsAWindowActionValidatedByTheSelectedTab) {
    // The main menu's page items all name actions this window answers.
    const std::set<std::string> pageActions = {"reloadURL", "clearCacheAndReload", "clearAllAndReload", "stopPageLoading", "zoomIn",
                                               "zoomOut", "resetZoom", "printPage", "toggleRawViewMode", "togglePictureInPicture",
                                               "goBack", "goForward", "toggleWebInspector", "copyURL", "findNextInPage", "findPreviousInPage"};
    std::set<std::string> found;
    for (const auto& menu : mainMenu(false))
        for (const auto& entry : menu.entries)
            if (entry.action.rfind("win.", 0) == 0 && pageActions.count(entry.action.substr(4))) {
                found.insert(entry.action.substr(4));
                EXPECT_TRUE(action(entry.action.substr(4))) << entry.action;
            }
    EXPECT_EQ(found, pageActions);

    // An empty tab: nothing to reload, print, find or copy.
    for (const char* name : {"reloadURL", "clearCacheAndReload", "printPage", "findNextInPage", "copyURL", "goBack", "stopPageLoading"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(enabled("zoomIn"));
    EXPECT_TRUE(enabled("toggleWebInspector"));
    EXPECT_TRUE(enabled("toggleRawViewMode"));

    openAndWait("/a");
    ASSERT_TRUE(waitUntil([&] { return enabled("reloadURL"); }));
    for (const char* name : {"clearAllAndReload", "printPage", "findNextInPage", "copyURL"}) EXPECT_TRUE(enabled(name)) << name;
    EXPECT_FALSE(enabled("goBack"));

    // Reload through the action reaches the server again; a disabled action does nothing.
    activate("reloadURL");
    EXPECT_TRUE(waitUntil([&] { return requestsFor("/a") == 2; }));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));

    webkit_web_view_load_uri(window->webView(), server.url("/b").c_str());
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    ASSERT_TRUE(waitUntil([&] { return enabled("goBack"); }));
    activate("goBack");
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    EXPECT_TRUE(waitUntil([&] { return enabled("goForward"); }));
}

// The inspector of a window's page as the person sees it: attached to the browser's window or in a window of
// its own.
class InspectorWatch {
public:
    InspectorWatch(WorkspaceController& window, std::vector<std::shared_ptr<WorkspaceController>>& browsers)
        : inspector_(webkit_web_view_get_inspector(window.webView())), browsers_(browsers) {
        // Connected before the window's own handlers, which may refuse an opening: every opening is counted.
        for (const char* opening : {"open-window", "attach", "bring-to-front"})
            g_signal_connect(inspector_, opening, G_CALLBACK(+[](WebKitWebInspector*, gpointer count) -> gboolean {
                ++*static_cast<int*>(count);
                return FALSE;
            }), &openings);
    }
    ~InspectorWatch() { g_signal_handlers_disconnect_by_data(inspector_, &openings); }

    bool hasPage() const { return webkit_web_inspector_get_web_view(inspector_) != nullptr; }
    bool pageShown() const {
        auto* page = webkit_web_inspector_get_web_view(inspector_);
        return page && gtk_widget_get_mapped(GTK_WIDGET(page));
    }
    // A shown top-level window that is none of the browser's.
    bool otherWindowShown() const {
        bool shown = false;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            const bool browser = std::any_of(browsers_.begin(), browsers_.end(), [&](const auto& window) {
                return GTK_WINDOW(window->window().gobj()) == item->data;
            });
            shown = shown || (!browser && gtk_widget_get_visible(GTK_WIDGET(item->data)));
        }
        g_list_free(toplevels);
        return shown;
    }
    bool shown() const { return pageShown() || otherWindowShown(); }
    // What the close button of the inspector's own window does.
    void closeOwnWindow() const {
        auto* page = webkit_web_inspector_get_web_view(inspector_);
        if (auto* root = page ? gtk_widget_get_root(GTK_WIDGET(page)) : nullptr; root && GTK_IS_WINDOW(root)) gtk_window_close(GTK_WINDOW(root));
    }
    bool gone() const { return !hasPage() && !otherWindowShown(); }
    std::string state() const {
        return "openings " + std::to_string(openings) + ", page " + (hasPage() ? "made" : "none") + ", page shown " +
               std::to_string(pageShown()) + ", attached " + std::to_string(webkit_web_inspector_is_attached(inspector_)) +
               ", other window " + std::to_string(otherWindowShown());
    }

    int openings = 0;

private:
    WebKitWebInspector* inspector_;
    std::vector<std::shared_ptr<WorkspaceController>>& browsers_;
};

// The two ways the inspector comes up: a large page makes room for it in the browser's window, a small one
// leaves it a window of its own.
struct InspectorPlacement {
    const char* name;
    int width;
    int height;
};
constexpr InspectorPlacement kInspectorPlacements[] = {{"attached", 1200, 900}, {"own window", 420, 320}};

// The inspector opens only once its page has loaded. The person's last toggle decides what shows, however late
// the opening comes: toggled off before it came, no window comes up over the browser later to take its keys,
// and the next toggle shows it.
TEST_F(PageActionsWindowTest, TheInspectorToggledOffBeforeItOpenedStaysClosedAndTheNextToggleShowsIt) {
    for (const auto& placement : kInspectorPlacements) {
        SCOPED_TRACE(placement.name);
        auto& browser = windows.make();
        window = &browser;
        browser.window().set_default_size(placement.width, placement.height);
        openAndWait("/a");
        InspectorWatch inspector(browser, windows.all());
        ASSERT_TRUE(enabled("toggleWebInspector"));

        // On and off again within one turn of the loop: the opening can only come later.
        activate("toggleWebInspector");
        ASSERT_EQ(inspector.openings, 0) << "the inspector opened at once";
        activate("toggleWebInspector");
        ASSERT_TRUE(waitUntil([&] { return inspector.openings > 0; })) << "the late opening never came; " << inspector.state();
        // Refused, it closes; let through, it shows.
        EXPECT_TRUE(waitUntil([&] { return inspector.gone() || inspector.shown(); })) << inspector.state();
        EXPECT_TRUE(inspector.gone()) << inspector.state();

        activate("toggleWebInspector");
        EXPECT_TRUE(waitUntil([&] { return inspector.pageShown(); })) << inspector.state();
        activate("toggleWebInspector");
        EXPECT_TRUE(waitUntil([&] { return inspector.gone(); })) << inspector.state();
    }
}

// On, off and on again, each once the last one took effect, in the browser's window and in one of its own. The
// inspector reports the first closing once more after the second showing: that is no closing by the person.
TEST_F(PageActionsWindowTest, TheInspectorTogglesOnOffAndOnAgain) {
    for (const auto& placement : kInspectorPlacements) {
        SCOPED_TRACE(placement.name);
        const bool attached = placement.width > 1000;
        auto& browser = windows.make();
        window = &browser;
        browser.window().set_default_size(placement.width, placement.height);
        openAndWait("/a");
        InspectorWatch inspector(browser, windows.all());

        activate("toggleWebInspector");
        ASSERT_TRUE(waitUntil([&] { return inspector.pageShown(); })) << inspector.state();
        EXPECT_EQ(webkit_web_inspector_is_attached(webkit_web_view_get_inspector(browser.webView())), attached);
        activate("toggleWebInspector");
        EXPECT_TRUE(waitUntil([&] { return inspector.gone(); })) << inspector.state();
        activate("toggleWebInspector");
        EXPECT_TRUE(waitUntil([&] { return inspector.pageShown(); })) << inspector.state();
        // Closed by the person in its own window, it shows at the next toggle.
        if (attached) {
            activate("toggleWebInspector");
        } else {
            inspector.closeOwnWindow();
        }
        EXPECT_TRUE(waitUntil([&] { return inspector.gone(); })) << inspector.state();
        activate("toggleWebInspector");
        EXPECT_TRUE(waitUntil([&] { return inspector.pageShown(); })) << inspector.state();
        activate("toggleWebInspector");
        EXPECT_TRUE(waitUntil([&] { return inspector.gone(); })) << inspector.state();
    }
}

TEST_F(PageActionsWindowTest, ZoomStepsAreClampedAndResetReturnsToActualSize) {
    openAndWait("/a");
    auto* view = window->webView();
    for (int i = 0; i < 3; ++i) activate("zoomIn");
    EXPECT_NEAR(webkit_web_view_get_zoom_level(view), 1.3, 1e-6);
    for (int i = 0; i < 40; ++i) activate("zoomOut");
    EXPECT_NEAR(webkit_web_view_get_zoom_level(view), kMinimumZoom, 1e-6);  // never down to nothing
    activate("resetZoom");
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.0);
}

TEST_F(PageActionsWindowTest, TabReloadsRunPendingLoadsAndClearingReloadsThePage) {
    openAndWait("/a");
    auto& restored = window->makeTab(std::nullopt, 0, true);
    restored.pendingURL = server.url("/c");
    restored.isUnloaded = true;
    letTimePass(0.3);  // nothing loads while it is not shown
    EXPECT_EQ(requestsFor("/c"), 0);
    // Reloading a restored tab that was never shown runs its pending load instead of reloading a blank view.
    activateForTab("reloadTab", restored.id);
    ASSERT_TRUE(waitForLoad(restored, server.url("/c")));
    EXPECT_FALSE(restored.isUnloaded);
    EXPECT_EQ(requestsFor("/c"), 1);
    activateForTab("clearAllAndReloadTab", restored.id);
    EXPECT_TRUE(waitUntil([&] { return requestsFor("/c") == 2; }));
    activate("clearCacheAndReload");
    EXPECT_TRUE(waitUntil([&] { return requestsFor("/a") == 2; }));
}

TEST_F(PageActionsWindowTest, PrintOpensOneDialogAndIsRefusedWhileItIsOpen) {
    openAndWait("/a");
    ASSERT_TRUE(waitUntil([&] { return enabled("printPage"); }));
    auto dialogs = [&] {
        std::vector<Gtk::Window*> found;
        for (auto* toplevel : Gtk::Window::list_toplevels())
            if (toplevel->get_transient_for() == &window->window() && toplevel->get_visible()) found.push_back(toplevel);
        return found;
    };
    bool checked = false;
    bool enabledWhileOpen = true;
    bool sourceWhileOpen = true;
    std::size_t openDialogs = 0;
    auto watch = Glib::signal_timeout().connect(
        [&] {
            auto open = dialogs();
            if (open.empty()) return true;
            enabledWhileOpen = enabled("printPage");
            sourceWhileOpen = window->pageArea().isShowingSource();
            activate("printPage");  // refused: no second dialog
            openDialogs = dialogs().size();
            for (auto* dialog : open) dialog->close();
            checked = true;
            return false;
        },
        200);
    // Printed from the source view: the page comes back first.
    activate("toggleRawViewMode");
    activate("printPage");
    EXPECT_TRUE(waitUntil([&] { return checked; }));
    watch.disconnect();
    EXPECT_FALSE(enabledWhileOpen);
    EXPECT_FALSE(sourceWhileOpen);
    EXPECT_EQ(openDialogs, 1u);
    // Once the dialog is gone the page can be printed again.
    EXPECT_TRUE(waitUntil([&] { return dialogs().empty() && enabled("printPage"); }));
}

TEST_F(PageActionsWindowTest, ViewSourceShowsTheSourceInThePageAreaWithThePage) {
    openAndWait("/c");
    ASSERT_TRUE(waitUntil([&] { return !window->selectedTab()->source.empty(); }));
    auto& area = window->pageArea();
    const auto toplevels = Gtk::Window::list_toplevels().size();
    activate("toggleRawViewMode");
    EXPECT_TRUE(area.isShowingSource());
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), toplevels) << "no window of its own";
    EXPECT_TRUE(waitUntil([&] { return area.sourceView().bodyEditor().bufferText().find("page c") != std::string::npos; }));
    activate("toggleRawViewMode");
    EXPECT_FALSE(area.isShowingSource());
    activate("toggleRawViewMode");
    EXPECT_TRUE(area.isShowingSource());
    // The Header button, then Back.
    action("changeRawViewMode")->activate(Glib::Variant<int>::create(1));
    EXPECT_EQ(area.sourceView().editorTabs().get_visible_child_name(), "1");
    EXPECT_EQ(area.sourceView().modeButtons().selectedTag(), 1);
    activate("backToWebView");
    EXPECT_FALSE(area.isShowingSource());
}

TEST_F(PageActionsWindowTest, TabMenuMutesAndUnmutesAndListsItsItems) {
    openAndWait("/a");
    auto& first = *window->selectedTab();
    window->openInNewTab(*Url::parse(server.url("/b")));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    auto& second = *window->selectedTab();

    auto firstMenu = labels(window->tabMenus().makeContextMenu(first.id));
    for (const char* title : {"Reload", "Clear Cache", "Clear Cache & Cookies", "Pin Tab", "Copy URL", "Duplicate Tab",
                              "Move Tab to New Window", "Make an App", "Unload", "Unload after", "1 Minute", "At a Specific Time…",
                              "Close Tab After Unloading", "Close", "Close Other Tabs", "Close Tabs Below", "Close All Tabs"})
        EXPECT_TRUE(contains(firstMenu, title)) << title;
    EXPECT_FALSE(contains(firstMenu, "Mute Tab"));  // silent tab
    EXPECT_FALSE(contains(labels(window->tabMenus().makeContextMenu(second.id)), "Close Tabs Below"));  // last tab
    EXPECT_FALSE(window->tabMenus().makeContextMenu("no-such-tab"));

    // Mute from the menu reaches the page's mute state; the menu then offers unmuting.
    activateForTab("toggleMuteTab", second.id);
    EXPECT_TRUE(second.mutesAudio);
    EXPECT_TRUE(webkit_web_view_get_is_muted(second.webView().view()));
    EXPECT_TRUE(contains(labels(window->tabMenus().makeContextMenu(second.id)), "Unmute Tab"));
    activateForTab("toggleMuteTab", second.id);
    EXPECT_FALSE(second.mutesAudio);
    EXPECT_FALSE(webkit_web_view_get_is_muted(second.webView().view()));
    // Without a page volume the audio button mutes too.
    activateForTab("toggleVolumeControl", second.id);
    EXPECT_TRUE(second.mutesAudio);
    // A volume of 0 (after rounding) mutes; 0.5 unmutes.
    window->media().setVolume(0.004, second.id, false);
    EXPECT_EQ(second.volume, 0.0);
    EXPECT_TRUE(webkit_web_view_get_is_muted(second.webView().view()));
    window->media().setVolume(0.5, second.id, false);
    EXPECT_EQ(second.volume, 0.5);
    EXPECT_FALSE(webkit_web_view_get_is_muted(second.webView().view()));
    // Ids that name no tab change nothing; a capture toggle without capture leaves it off.
    activateForTab("toggleMuteTab", "no-such-tab");
    activateForTab("toggleCameraTab", second.id);
    EXPECT_EQ(webkit_web_view_get_camera_capture_state(second.webView().view()), WEBKIT_MEDIA_CAPTURE_STATE_NONE);

    // The close items act on the tab they were built for.
    activateForTab("closeOtherTabs", second.id);
    ASSERT_EQ(window->tabs().size(), 1u);
    EXPECT_EQ(window->tabs()[0].get(), &second);

    // A right click on the row shows the menu as a popover (once the row left after the close is placed).
    ASSERT_TRUE(waitUntil([&] { return window->layout().showTabMenu(second.id); }));
    ASSERT_TRUE(window->layout().tabMenu());
    EXPECT_TRUE(waitUntil([&] { return window->layout().tabMenu()->get_visible(); }));
    window->layout().tabMenu()->popdown();
}

TEST_F(PageActionsWindowTest, MediaSamplesComeFromThePlayingElementWithTheMostTimeLeft) {
    openAndWait("/media");
    auto& tab = *window->selectedTab();
    ASSERT_TRUE(evaluate(tab.webView().view(), R"(window.fakeMedia = [
        {paused: false, ended: false, duration: 40, currentTime: 10},
        {paused: false, ended: false, duration: 400, currentTime: 100},
        {paused: true, ended: false, duration: 4000, currentTime: 0},
        {paused: false, ended: false, duration: Infinity, currentTime: 5}]; "ok")"));
    tab.isPlayingAudio = true;
    window->media().updatePolling();
    ASSERT_TRUE(waitUntil([&] { return tab.mediaProgress.has_value(); }));
    EXPECT_DOUBLE_EQ(tab.mediaProgress->remaining, 300);
    EXPECT_DOUBLE_EQ(tab.mediaProgress->duration, 400);
    auto menu = labels(window->tabMenus().makeContextMenu(tab.id));
    EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [](const std::string& l) { return l.rfind("End of Video/Audio (", 0) == 0 && l.find(" left)") != std::string::npos; }));

    // A live stream alone gives no sample, and nothing is formatted for it.
    ASSERT_TRUE(evaluate(tab.webView().view(), R"(window.fakeMedia = [
        {paused: false, ended: false, duration: Infinity, currentTime: 5},
        {paused: false, ended: false, duration: NaN, currentTime: 5}]; "ok")"));
    window->media().poll();
    ASSERT_TRUE(waitUntil([&] { return !tab.mediaProgress.has_value(); }));
    EXPECT_TRUE(contains(labels(window->tabMenus().makeContextMenu(tab.id)), "End of Video/Audio"));

    // A tab that stops playing loses its sample at once.
    ASSERT_TRUE(evaluate(tab.webView().view(), R"(window.fakeMedia = [{paused: false, ended: false, duration: 10, currentTime: 1}]; "ok")"));
    window->media().poll();
    ASSERT_TRUE(waitUntil([&] { return tab.mediaProgress.has_value(); }));
    tab.isPlayingAudio = false;
    window->media().updatePolling();
    EXPECT_FALSE(tab.mediaProgress.has_value());
}

TEST_F(PageActionsWindowTest, TabSwitcherShowsWhileCommandAloneIsHeldWithoutATabList) {
    openAndWait("/a");
    window->openInNewTab(*Url::parse(server.url("/b")));
    window->openInNewTab(*Url::parse(server.url("/c")));
    ASSERT_EQ(window->tabs().size(), 3u);
    // With the tab list visible, holding the key shows no switcher.
    window->tabSwitcher().modifierFlagsChanged(0x100000);
    EXPECT_FALSE(window->tabSwitcher().isPending());
    letTimePass(0.5);  // longer than the hold that shows it
    EXPECT_FALSE(window->tabSwitcher().isVisible());
    window->tabSwitcher().modifierFlagsChanged(0);

    window->layout().setTabsVisible(false);
    window->tabSwitcher().modifierFlagsChanged(0x100000 | 0x20000);  // with Shift: not alone
    EXPECT_FALSE(window->tabSwitcher().isPending());
    window->tabSwitcher().modifierFlagsChanged(0x100000);
    EXPECT_TRUE(window->tabSwitcher().isPending());
    EXPECT_FALSE(window->tabSwitcher().isVisible());
    ASSERT_TRUE(waitUntil([&] { return window->tabSwitcher().isVisible(); }));
    // The fifth select-tab number picks the last of three tabs and keeps the switcher.
    window->selectTab(*window->tabs()[0]);
    action("selectTabNumber")->activate(Glib::Variant<int>::create(5));
    EXPECT_EQ(window->selectedTab(), window->tabs()[2].get());
    action("selectTabNumber")->activate(Glib::Variant<int>::create(0));
    action("selectTabNumber")->activate(Glib::Variant<int>::create(10));
    EXPECT_EQ(window->selectedTab(), window->tabs()[2].get());
    EXPECT_TRUE(window->tabSwitcher().isVisible());
    window->tabSwitcher().modifierFlagsChanged(0);
    EXPECT_FALSE(window->tabSwitcher().isVisible());
}

TEST_F(PageActionsWindowTest, AnOpenSourceViewFollowsThePageThatLoadsAndTheTabThatIsShown) {
    auto& source = window->pageArea().sourceView();
    auto body = [&] { return source.bodyEditor().bufferText(); };
    // Opened before the page has arrived: it fills in once the page's source is known.
    window->open(server.url("/c"));
    activate("toggleRawViewMode");
    ASSERT_TRUE(window->pageArea().isShowingSource());
    EXPECT_TRUE(waitUntil([&] { return body().find("page c") != std::string::npos; })) << body();
    EXPECT_TRUE(waitUntil([&] { return source.statusField().get_text() == "200 OK"; }));
    // Another tab shown while it is open: its page, once loaded.
    window->openInNewTab(*Url::parse(server.url("/a")));
    EXPECT_TRUE(waitUntil([&] { return body().find("page a") != std::string::npos; })) << body();
    EXPECT_TRUE(window->pageArea().isShowingSource());
    window->selectTab(*window->tabs()[0]);
    EXPECT_TRUE(waitUntil([&] { return body().find("page c") != std::string::npos; })) << body();
}

TEST_F(PageActionsWindowTest, TheSourceOfAPageStillLoadingIsItsOwnNotThePreviousPages) {
    std::promise<void> answer;
    auto answered = answer.get_future().share();
    server.route("/slow.json", [answered](const HttpRequest&) {
        answered.wait();
        return HttpResponse{200, "application/json", R"({"slow": true})"};
    });
    openAndWait("/c");
    // In the same tab, as an address typed over the page.
    window->selectedTab()->browser().load(server.url("/slow.json"));
    ASSERT_TRUE(waitUntil([&] { return server.wasRequested("/slow.json"); }));
    activate("toggleRawViewMode");
    ASSERT_TRUE(window->pageArea().isShowingSource());
    auto& view = window->pageArea().sourceView();
    // Once prepared, the view shows the pending page's state, not the last page's source and status.
    // A busy machine may read the view before its preparation has begun.
    EXPECT_TRUE(waitUntil([&] { return !view.isPreparing() && view.statusField().get_text() == "Loading…"; })) << view.statusField().get_text();
    EXPECT_EQ(view.bodyEditor().bufferText().find("page c"), std::string::npos) << view.bodyEditor().bufferText();
    answer.set_value();
    EXPECT_TRUE(waitUntil([&] { return view.bodyEditor().bufferText().find("slow") != std::string::npos; })) << view.bodyEditor().bufferText();
    EXPECT_TRUE(waitUntil([&] { return view.statusField().get_text() == "200 OK"; })) << view.statusField().get_text();
}

TEST_F(PageActionsWindowTest, RealKeysSelectTabsByNumberAndHoldingTheKeyShowsTheSwitcher) {
    openAndWait("/a");
    window->openInNewTab(*Url::parse(server.url("/b")));
    window->openInNewTab(*Url::parse(server.url("/c")));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/c")));
    window->window().present();
    ASSERT_TRUE(waitForPaint(window->window()));
    ASSERT_TRUE(xdotool(window->window(), "key ctrl+1"));
    EXPECT_TRUE(waitUntil([&] { return window->selectedTab() == window->tabs()[0].get(); }));
    window->layout().setTabsVisible(false);
    // Held alone, the modifier brings the switcher up after its delay; a number then selects, and letting
    // go hides it. Each step waits for the program: a busy main loop takes the keys late, not out of order.
    struct ReleaseControl {
        ~ReleaseControl() { test::runXdotool("xdotool keyup ctrl"); }
    } release;
    ASSERT_TRUE(xdotool(window->window(), "keydown ctrl"));
    EXPECT_TRUE(waitUntil([&] { return window->tabSwitcher().isVisible(); })) << "the switcher did not show";
    ASSERT_TRUE(test::runXdotool("xdotool key 2"));
    EXPECT_TRUE(waitUntil([&] { return window->selectedTab() == window->tabs()[1].get(); })) << "key press lost";
    ASSERT_TRUE(test::runXdotool("xdotool keyup ctrl"));
    EXPECT_TRUE(waitUntil([&] { return !window->tabSwitcher().isVisible(); })) << "key release lost";
    EXPECT_EQ(window->selectedTab(), window->tabs()[1].get());
    EXPECT_FALSE(window->tabSwitcher().isVisible());  // released
}

TEST_F(PageActionsWindowTest, ARightClickOnATabRowOpensItsMenu) {
    openAndWait("/a");
    window->window().present();
    ASSERT_TRUE(waitForPaint(window->window()));
    // The first row of the tab list, in window coordinates.
    std::vector<SidebarTabCell*> rows;
    ASSERT_TRUE(waitUntil([&] { return !(rows = visibleTabCells(window->layout().view())).empty(); }));
    auto* row = rows.front();
    ASSERT_TRUE(waitForPaint(*row));  // placed by the layout pass that shows it
    double x = 0, y = 0;
    ASSERT_TRUE(row->translate_coordinates(window->window(), row->get_width() / 2.0, row->get_height() / 2.0, x, y));
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window->window().gobj()), &offsetX, &offsetY);
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window->window().gobj()));
    const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
    ASSERT_TRUE(xdotool(window->window(), "mousemove --window " + xid + " " + std::to_string(static_cast<int>(x + offsetX)) + " " +
                                              std::to_string(static_cast<int>(y + offsetY)) + " sleep 0.2 click 3"));
    ASSERT_TRUE(waitUntil([&] { return row->contextMenu() && row->contextMenu()->get_visible(); }));
    auto* menu = row->contextMenu();
    EXPECT_TRUE(contains(labels(menu->get_menu_model()), "Reload"));
    // The menu's items reach the window's actions.
    const int loads = requestsFor("/a");
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(menu->gobj()), "cell.reloadTab", "s", window->selectedTab()->id.c_str()));
    EXPECT_TRUE(waitUntil([&] { return requestsFor("/a") > loads; }));
    menu->popdown();
}

}  // namespace
}  // namespace quenmar::test
