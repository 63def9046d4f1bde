// Windows that pages open and close, window sizes and always on top, on real windows in the test process.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>

#include "base/LaunchMode.h"
#include "base/UserDefaults.h"
#include "foundation/Dialogs.h"
#include "window/support/GtkTestSupport.h"
#include "support/LoopbackServer.h"
#include "window/web/WebTestSupport.h"

namespace quenmar::test {
namespace {

class PageWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/opener", {200, "text/html", "<title>Opener</title>opener"});
        server.route("/closer", {200, "text/html", "<title>Closer</title><button id=c onclick='window.close()'>close</button>"});
        server.route("/popup", {200, "text/html", "<title>Popup</title>popup"});
        window = &windows.make();
        window->open(server.url("/opener"));
        ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/opener")));
        opener = window->selectedTab();
    }

    WorkspaceTab* tabShowing(const std::string& path) { return windows.tabShowing(server.url(path)); }
    WorkspaceController* windowOf(const WorkspaceTab* tab) {
        for (auto& w : windows.all())
            for (auto& t : w->tabs())
                if (t.get() == tab) return w.get();
        return nullptr;
    }
    // The page area's size: the allocation of the selected tab's web view.
    static std::pair<int, int> pageSize(WorkspaceController& w) {
        auto* view = GTK_WIDGET(w.webView());
        return {gtk_widget_get_width(view), gtk_widget_get_height(view)};
    }

    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
    WorkspaceTab* opener = nullptr;
};

TEST_F(PageWindowsTest, ASizedWindowRequestOpensAPopupOfTheClampedSize) {
    struct Case {
        const char* features;
        int width, height;
    } cases[] = {{"width=640,height=480", 640, 480}, {"width=200,height=100", 300, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.features);
        const auto before = windows.all().size();
        window->selectTab(*opener);
        evaluate(opener->webView().view(), std::string("window.open('/popup', '_blank', '") + c.features + "'); true");
        ASSERT_TRUE(waitUntil([&] { return windows.all().size() == before + 1 && windows.all().back()->tabs().size() == 1; }));
        auto& popup = *windows.all().back();
        EXPECT_TRUE(popup.isPopup());
        EXPECT_TRUE(waitUntil([&] { return pageSize(popup) == std::pair{c.width, c.height}; }))
            << pageSize(popup).first << "x" << pageSize(popup).second << " window " << popup.window().get_width() << "x"
            << popup.window().get_height() << " tabs " << popup.layout().areTabsVisible();
        popup.window().close();
    }
}

TEST_F(PageWindowsTest, APageThatClosesItselfClosesItsTabOrItsPopup) {
    // A tab that a script opened may close itself; in an ordinary window only the tab goes.
    evaluate(opener->webView().view(), "window.open('/closer'); true");
    ASSERT_TRUE(waitUntil([&] { return tabShowing("/closer") && isIdle(tabShowing("/closer")->webView().view()); }));
    ASSERT_EQ(window->tabs().size(), 2u);
    evaluate(tabShowing("/closer")->webView().view(), "window.close(); true");
    EXPECT_TRUE(waitUntil([&] { return window->tabs().size() == 1; }));
    EXPECT_TRUE(window->window().get_visible());

    // The only page of a popup closes the popup window.
    window->selectTab(*opener);
    evaluate(opener->webView().view(), "window.open('/closer', 'p', 'width=500,height=400'); true");
    ASSERT_TRUE(waitUntil([&] { return tabShowing("/closer") && isIdle(tabShowing("/closer")->webView().view()); }));
    auto* popup = windowOf(tabShowing("/closer"));
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup, window);
    EXPECT_TRUE(popup->window().get_visible());
    evaluate(tabShowing("/closer")->webView().view(), "window.close(); true");
    // Closed: hidden, or destroyed already.
    EXPECT_TRUE(waitUntil([&] { return !popup->window().gobj() || !popup->window().get_visible(); }));
    EXPECT_TRUE(window->window().get_visible());
}

TEST_F(PageWindowsTest, APageOpenedInANewTabNeverShowsTheQuickOpenPanelOnTheWay) {
    // Shown for a moment, the panel lists the whole history (a long one takes the main loop for a good while).
    int shown = 0;
    auto watch = window->quickOpen().view()->property_visible().signal_changed().connect([&] {
        if (window->quickOpen().isVisible()) ++shown;
    });
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* path;
    } cases[] = {
        {"an address from outside", [&] { window->open(server.url("/popup")); }, "/popup"},
        {"a page's own new window", [&] { evaluate(opener->webView().view(), "window.open('/closer'); true"); }, "/closer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->selectTab(*opener);
        const auto before = window->tabs().size();
        c.open();
        ASSERT_TRUE(waitUntil([&] { return tabShowing(c.path) && isIdle(tabShowing(c.path)->webView().view()); }));
        EXPECT_EQ(window->tabs().size(), before + 1);
        EXPECT_EQ(window->selectedTab(), tabShowing(c.path));
        EXPECT_EQ(shown, 0);
        EXPECT_FALSE(window->quickOpen().isVisible());
    }
    // A new empty tab still offers it.
    window->newBrowserTab(false);
    EXPECT_TRUE(window->quickOpen().isVisible());
    EXPECT_EQ(shown, 1);
    watch.disconnect();
}

TEST_F(PageWindowsTest, PresetsAndCustomSizesSizeThePageArea) {
    const auto initialHeight = pageSize(*window).second;
    window->windowMenu().changeScreenSize(2);  // "iPhone 18 Pro"
    ASSERT_TRUE(waitUntil([&] { return pageSize(*window) == std::pair{402, 874}; }))
        << pageSize(*window).first << "x" << pageSize(*window).second << " from height " << initialHeight;
    window->windowMenu().changeScreenSize(1);  // "iPhone 18 Pro Max"; the iPad sizes are wider than the test display
    ASSERT_TRUE(waitUntil([&] { return pageSize(*window) == std::pair{440, 956}; }));

    // A custom width keeps the height; the dollar sign is dropped.
    scriptedDialogs().answerPrompt(std::string("$800"));
    window->windowMenu().changeScreenSize(-1);
    EXPECT_TRUE(waitUntil([&] { return pageSize(*window) == std::pair{800, 956}; }))
        << pageSize(*window).first << "x" << pageSize(*window).second;
    EXPECT_EQ(std::string(scriptedDialogs().prompts().back().title), "Set Width");
    scriptedDialogs().answerPrompt(std::string("600"));
    window->windowMenu().changeScreenSize(-2);
    EXPECT_TRUE(waitUntil([&] { return pageSize(*window) == std::pair{800, 600}; }));
    // Text that is not a number, and a cancelled prompt, change nothing.
    for (std::optional<std::string> answer : {std::optional<std::string>(" 700"), std::optional<std::string>("700px"), std::optional<std::string>()}) {
        scriptedDialogs().answerPrompt(answer);
        window->windowMenu().changeScreenSize(-1);
        letTimePass(0.3);  // no resize follows
        EXPECT_EQ(pageSize(*window), (std::pair{800, 600}));
    }
    EXPECT_FALSE(window->windowMenu().setPageSize(0, 600));
}

// The client messages sent to the root window, as a listener on the display sees them.
class RootMessages {
public:
    RootMessages() {
        path_ = testHome() + "/xev-" + std::to_string(++count_) + ".txt";
        const std::string command = "xev -root -event substructure > '" + path_ + "' 2>/dev/null & echo $!";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[32] = {};
            if (fgets(buffer, sizeof buffer, pipe)) pid_ = std::atoi(buffer);
            pclose(pipe);
        }
        // xev says nothing until an event comes, so its start cannot be seen; a probe window would have to be
        // made and destroyed unmapped, which GTK does not survive. Give it the time it takes to connect.
        letTimePass(0.5);
    }
    ~RootMessages() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    std::string text() const {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static inline int count_ = 0;
    std::string path_;
    int pid_ = -1;
};

TEST_F(PageWindowsTest, AlwaysOnTopIsOneUserDefaultAndAsksTheWindowManagerToKeepTheWindowAbove) {
    UserDefaults::standard().set("QuenmarAlwaysOnTop", false);
    RootMessages messages;
    EXPECT_FALSE(window->windowMenu().isAlwaysOnTop());
    window->windowMenu().alwaysOnTopAction();
    EXPECT_TRUE(UserDefaults::standard().boolean("QuenmarAlwaysOnTop"));
    EXPECT_TRUE(window->windowMenu().isAlwaysOnTop());
    EXPECT_TRUE(waitUntil([&] { return messages.text().find("_NET_WM_STATE") != std::string::npos; })) << messages.text();
    // A window made later starts above the others.
    auto& later = windows.make();
    EXPECT_TRUE(later.windowMenu().isAlwaysOnTop());
    window->windowMenu().alwaysOnTopAction();
    EXPECT_FALSE(UserDefaults::standard().boolean("QuenmarAlwaysOnTop"));
    EXPECT_FALSE(later.windowMenu().isAlwaysOnTop());
}

std::vector<std::string> menuLabels(const Glib::RefPtr<Gio::MenuModel>& menu) {
    std::vector<std::string> labels;
    for (int i = 0; i < menu->get_n_items(); ++i) {
        if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION)) {
            auto inner = menuLabels(section);
            labels.insert(labels.end(), inner.begin(), inner.end());
            labels.push_back("-");
            continue;
        }
        auto label = menu->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        labels.push_back(label ? std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get()) : "?");
    }
    return labels;
}

TEST_F(PageWindowsTest, TheWorkspaceMenuDropsFromItsButton) {
    std::vector<std::string> expected{"Show Tabs", "Tab Placement", "Transparent Border", "-", "Reload", "-", "Make an App", "Window Size",
                                      "Always on Top", "Settings…", "-"};
    // This test program does not run from the browser's own bundle, so it counts as a generated app.
    if (isGeneratedApp()) expected.erase(expected.begin() + 1);
    EXPECT_EQ(menuLabels(window->windowMenu().makeWorkspaceMenu()), expected);
    EXPECT_EQ(menuLabels(makeWindowSizeMenu()),
              (std::vector<std::string>{"Custom Screen Width Size...", "Custom Screen Height Size...", "-", "iPhone 18 Pro Max", "iPhone 18 Pro",
                                        "iPhone 18", "-", "iPad Pro", "iPad", "-"}));
    window->windowMenu().showWorkspaceMenu();
    EXPECT_TRUE(waitUntil([&] { return window->windowChrome().isMenuVisible(); }));
    ASSERT_TRUE(waitForPaint(*window->windowChrome().menu()));
    screenshotDisplay("workspace-menu");
    window->windowChrome().menu()->popdown();

    EXPECT_EQ(window->windowMenu().tabsToggleTitle(), "Hide Sidebar");
    window->windowMenu().toggleTabSidebar();
    EXPECT_EQ(window->windowMenu().tabsToggleTitle(), "Show Sidebar");
    window->windowMenu().toggleTabSidebar();
}

TEST_F(PageWindowsTest, TabsAreNotWatchedForLoginsWhilePasskeysAreUnavailable) {
    // Passkeys have no system service here, so an offer could never help.
    for (const auto& tab : window->tabs()) EXPECT_FALSE(window->passkeys().isWatching(tab->id));
    window->newBrowserTab(false);
    EXPECT_FALSE(window->passkeys().isWatching(window->selectedTab()->id));
}

}  // namespace
}  // namespace quenmar::test
