// A browser window's extensions button with the real manager: a real click opens the list at the button,
// which is highlighted while it shows, and a second click closes it; a window turned into an app window
// has no list.
#include <gtest/gtest.h>

#include "base/gtk/AppearanceMonitor.h"
#include "extensions/BrowserExtensions.h"
#include "support/FakeExtensionEngine.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"
#include "window/web/WebTestSupport.h"

namespace quenmar::test {
namespace {

Gtk::Widget* widgetNamed(Gtk::Widget& root, const std::string& name) {
    if (std::string(root.get_name()) == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = widgetNamed(*child, name)) return found;
    }
    return nullptr;
}

// Presents the window and answers its extensions button once it is on screen; null when it has none.
Gtk::Widget* shownExtensionsButton(WorkspaceController& window) {
    window.window().present();
    auto* button = widgetNamed(window.window(), "sidebar-extensions");
    if (button) waitUntil([&] { return button->get_mapped() && button->get_width() > 0; });
    return button;
}

// The shared manager for the windows of one test, gone before the next.
struct SharedManager {
    explicit SharedManager(const std::string& directory) {
        BrowserExtensions::Options options;
        options.directory = directory;
        options.engine = &engine;
        BrowserExtensions::setShared(std::make_unique<BrowserExtensions>(options));
    }
    ~SharedManager() { BrowserExtensions::setShared(nullptr); }
    FakeExtensionEngine engine;
};

TEST(WorkspaceExtensionsButton, OpensTheListAtTheButtonAndAppWindowsHaveNone) {
    ASSERT_TRUE(ensureGtk());
    (void)AppearanceMonitor::shared();  // the theme colours, as the program has them
    TempDir data;
    SharedManager manager(data.file("WebExtensions"));
    TestWindows windows;
    auto& window = windows.make();
    auto* button = shownExtensionsButton(window);
    ASSERT_NE(button, nullptr);

    ASSERT_TRUE(clickWidget(*button));
    ASSERT_TRUE(waitUntil([&] { return window.extensionsPopover() && window.extensionsPopover()->isShown(); }));
    auto& list = window.extensionsPopover()->list();
    ASSERT_TRUE(waitUntil([&] { return list.get_mapped(); }));
    EXPECT_TRUE(list.emptyLabel().get_visible());
    EXPECT_EQ(list.emptyLabel().get_text(), "No extensions installed yet.");
    EXPECT_TRUE(list.settingsButton().get_visible());
    // Its height settles once the popover has been allocated.
    EXPECT_TRUE(waitUntil([&] { return list.get_height() == 168; })) << list.get_height();
    EXPECT_TRUE(button->has_css_class("accent"));
    ASSERT_TRUE(waitForPaint(list));
    screenshotDisplay("workspace-extensions-popover");

    ASSERT_TRUE(clickWidget(*button));
    ASSERT_TRUE(waitUntil([&] { return !window.extensionsPopover()->isShown(); }));
    EXPECT_FALSE(button->has_css_class("accent"));

    auto item = std::make_shared<QMItem>("CCCCCCCC-0000-4000-8000-0000000000C1", "url", "http://127.0.0.1:9/");
    window.configureAsApp(item, "Notes.app");
    window.toggleExtensionsPopover();
    settleMainLoop();
    EXPECT_FALSE(window.extensionsPopover()->isShown());
}

TEST(WorkspaceExtensionsButton, HidingTheSidebarClosesTheList) {
    ASSERT_TRUE(ensureGtk());
    TempDir data;
    SharedManager manager(data.file("WebExtensions"));
    TestWindows windows;
    auto& window = windows.make();
    auto* button = shownExtensionsButton(window);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(clickWidget(*button));
    ASSERT_TRUE(waitUntil([&] { return window.extensionsPopover() && window.extensionsPopover()->isShown(); }));

    // As the sidebar's key does: the list would otherwise point at a button no longer on screen.
    window.window().activate_action("win.toggleTabSidebar");
    ASSERT_TRUE(waitUntil([&] { return !window.layout().areTabsVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return !window.extensionsPopover()->isShown(); }, 5)) << "the list stayed open";
}

TEST(WorkspaceExtensionsButton, WindowShortcutsWorkWhileTheListShows) {
    ASSERT_TRUE(ensureGtk());
    TempDir data;
    SharedManager manager(data.file("WebExtensions"));
    testApplication().set_accels_for_action("win.toggleTabSidebar", {"<Primary>b"});
    TestWindows windows;
    auto& window = windows.make();
    auto* button = shownExtensionsButton(window);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(clickWidget(*button));
    ASSERT_TRUE(waitUntil([&] { return window.extensionsPopover() && window.extensionsPopover()->isShown(); }));
    ASSERT_TRUE(waitForPaint(window.extensionsPopover()->list()));
    ASSERT_TRUE(window.layout().areTabsVisible());

    ASSERT_TRUE(runXdotool("xdotool key ctrl+b"));
    EXPECT_TRUE(waitUntil([&] { return !window.layout().areTabsVisible(); }));
    testApplication().set_accels_for_action("win.toggleTabSidebar", {});
}

}  // namespace
}  // namespace quenmar::test
