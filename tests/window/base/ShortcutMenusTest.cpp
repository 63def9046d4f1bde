/*
 * Checks that menu items are tied to shortcut commands and carry the keys currently bound, and
 * that the application's accelerators follow. The fixture keeps the overrides in a temporary
 * settings file, which the shortcuts object reads through a callback, and counts how often each
 * action runs. Most tests compare menu attributes and accelerator lists; the last one sends real
 * key presses, for which it starts this same program again on a separate display.
 */
#include "base/gtk/ShortcutMenus.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <thread>

#include "base/JSONSettingsStorage.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// A menubar built the way the main menu is: items with actions and the keys they start with.
Glib::RefPtr<Gio::Menu> buildMenubar() {
    auto file = Gio::Menu::create();
    auto item = [](const char* label, const char* action, const char* accel) {
        auto menuItem = Gio::MenuItem::create(label, action);
        if (accel) menuItem->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(accel));
        return menuItem;
    };
    file->append_item(item("New Tab", "app.newBrowserTab", "<Primary>t"));
    file->append_item(item("Open Location", "app.openURL", "<Primary>l"));
    // Shares its action with the item above on purpose, so the action name alone cannot tell which
    // command an item stands for.
    file->append_item(item("Open Something Else", "app.openURL", "<Primary>k"));
    file->append_item(item("Print", "app.printPage", "<Primary>p"));
    auto history = Gio::Menu::create();
    auto historySection = Gio::Menu::create();
    historySection->append_item(item("Back", "app.goBack", "<Primary>bracketleft"));
    historySection->append_item(item("Show History", "app.showHistory", "<Primary>y"));
    historySection->append_item(item("Reopen", "app.reopenLastClosedTab", "<Primary><Shift>t"));
    historySection->append_item(item("Help", "app.showHelp", "<Primary>question"));
    history->append_section(historySection);
    auto menubar = Gio::Menu::create();
    menubar->append_submenu("File", file);
    menubar->append_submenu("History", history);
    return menubar;
}

// Gives nullopt for an attribute that is absent or not a string, so a removed key can be told from
// an empty one. The text is copied because GLib's own string has to be freed here.
std::optional<std::string> attribute(const Glib::RefPtr<Gio::MenuModel>& menu, int index, const char* name) {
    gchar* value = nullptr;
    if (!g_menu_model_get_item_attribute(menu->gobj(), index, name, "s", &value)) return std::nullopt;
    std::string text = value;
    g_free(value);
    return text;
}

std::vector<std::string> accels(Gtk::Application& application, const char* action) {
    std::vector<std::string> result;
    for (const auto& accel : application.get_accels_for_action(action)) result.push_back(accel);
    return result;
}

// True only if xdotool could be started and also exited with status zero.
bool runXdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    // These pointers refer into argv, which must therefore not change until the call is done; the
    // list has to end with a null pointer.
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status, &error);
    g_clear_error(&error);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

class ShortcutMenusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }

    void SetUp() override {
        // Gives each test in the process an application ID of its own.
        static int instance = 0;
        application = Gtk::Application::create("org.quenmar.ShortcutMenusTest" + std::to_string(++instance),
                                               Gio::Application::Flags::NON_UNIQUE);
        // Registering starts the application without entering its run loop, so the test can go on
        // to drive it itself.
        ASSERT_TRUE(application->register_application());
        for (const char* name : {"newBrowserTab", "openURL", "printPage", "goBack", "showHistory", "reopenLastClosedTab", "showHelp"}) {
            // Capturing the bare pointer is fine as the names are string literals, which live as
            // long as the program.
            application->add_action(name, [this, name] { ++activations[name]; });
        }
    }

    test::TempDir dir;
    JSONSettingsStorage storage{dir.file("settings.json")};
    // Declared after storage, which in turn needs dir: each is built from the one before it and
    // destroyed ahead of it.
    BrowserShortcuts shortcuts{[this]() -> BrowserSettingsStorage& { return storage; }};
    Glib::RefPtr<Gtk::Application> application;
    std::map<std::string, int> activations;
};

TEST_F(ShortcutMenusTest, TagsItemsAndSetsTheirAccelerators) {
    auto menubar = buildMenubar();
    shortcut_menus::install(menubar, *application, shortcuts);
    auto file = menubar->get_item_link(0, Gio::MenuModel::Link::SUBMENU);
    // The history items sit in a section inside the submenu, so finding tags on them also shows
    // that nested menus are walked.
    auto history = menubar->get_item_link(1, Gio::MenuModel::Link::SUBMENU)->get_item_link(0, Gio::MenuModel::Link::SECTION);

    EXPECT_EQ(attribute(file, 0, "id"), "browser-shortcut.newBrowserTab");
    EXPECT_EQ(attribute(file, 0, "accel"), "<Control>t");
    // The command's name differs from the action's: this item runs openURL, and its starting key
    // Ctrl+L picks openLocation among the commands sharing that action.
    EXPECT_EQ(attribute(file, 1, "id"), "browser-shortcut.openLocation");
    EXPECT_EQ(attribute(file, 2, "id"), std::nullopt);  // shared action, no default matches: untouched
    EXPECT_EQ(attribute(file, 2, "accel"), "<Primary>k");
    EXPECT_EQ(attribute(file, 3, "id"), "browser-shortcut.printPage");
    EXPECT_EQ(attribute(file, 3, "accel"), std::nullopt);  // no default: the built-in key disappears
    EXPECT_EQ(attribute(history, 0, "id"), "browser-shortcut.goBack");
    EXPECT_EQ(attribute(history, 2, "accel"), "<Shift><Control>t");
    EXPECT_EQ(attribute(history, 3, "id"), "browser-shortcut.showHelp");
    EXPECT_EQ(attribute(history, 3, "accel"), "<Shift><Control>question");

    EXPECT_EQ(accels(*application, "app.newBrowserTab"), std::vector<std::string>{"<Control>t"});
    // The two commands that share the action without an item of their own follow with their keys.
    EXPECT_EQ(accels(*application, "app.openURL"), (std::vector<std::string>{"<Control>l", "<Control>k", "<Control>p", "<Control>o"}));
    // The action loses its accelerator as well, so the key that vanished from the menu does not go
    // on working.
    EXPECT_TRUE(accels(*application, "app.printPage").empty());

    // Removing and resetting a shortcut reaches the menu through the change notification.
    ASSERT_TRUE(shortcuts.setBinding(std::nullopt, "showHistory"));
    EXPECT_EQ(attribute(history, 1, "accel"), std::nullopt);
    EXPECT_TRUE(accels(*application, "app.showHistory").empty());
    ASSERT_TRUE(shortcuts.resetBinding("showHistory"));
    EXPECT_EQ(attribute(history, 1, "accel"), "<Control>y");
    EXPECT_EQ(accels(*application, "app.showHistory"), std::vector<std::string>{"<Control>y"});
}

TEST_F(ShortcutMenusTest, BindTagsAnItemBeingBuilt) {
    // 262144 is 0x40000, the control modifier, which GTK knows as Super here; hence the "<Super>r"
    // below.
    storage.set(kShortcutsSettingsKey, R"({"reloadURL":{"binding":{"key":"r","modifierValue":262144}}})");
    auto item = Gio::MenuItem::create("Reload", "win.reloadURL");
    shortcut_menus::bind(item, "reloadURL", shortcuts);
    auto menu = Gio::Menu::create();
    menu->append_item(item);
    // The tag and the key are set on the item before it is appended, since the menu copies an
    // item's attributes when it takes it.
    EXPECT_EQ(attribute(menu, 0, "id"), "browser-shortcut.reloadURL");
    EXPECT_EQ(attribute(menu, 0, "accel"), "<Super>r");
    auto untouched = Gio::MenuItem::create("Other", "win.other");
    shortcut_menus::bind(untouched, "noSuchCommand", shortcuts);
    menu->append_item(untouched);
    // An unknown command leaves the item without a tag, and it can still be used in the menu.
    EXPECT_EQ(attribute(menu, 1, "id"), std::nullopt);
}

TEST_F(ShortcutMenusTest, MalformedOverridesKeepTheDefaultsAndTheStoredText) {
    storage.set(kShortcutsSettingsKey, "{\"newBrowserTab\": broken");
    auto menubar = buildMenubar();
    shortcut_menus::install(menubar, *application, shortcuts);
    EXPECT_EQ(accels(*application, "app.newBrowserTab"), std::vector<std::string>{"<Control>t"});
    // Installing must not write over text it could not read; the stored value stays as it was
    // until a binding is changed.
    EXPECT_EQ(storage.string(kShortcutsSettingsKey), "{\"newBrowserTab\": broken");
    ASSERT_TRUE(shortcuts.setBinding(BrowserShortcut("k", modifier::command), "showHistory"));
    // The first change replaces the unreadable text with just the new override; 1048576 is
    // 0x100000, the command modifier.
    EXPECT_EQ(storage.string(kShortcutsSettingsKey), R"({"showHistory":{"binding":{"key":"k","modifierValue":1048576}}})");
}

// Key presses go to the window with the keyboard focus, which tests running side by side on one display
// would take from each other: this test runs again in a process on a display of its own.
bool runOnOwnDisplay(const std::string& testName, std::string& output) {
    // The path of the running test program, taken from Linux's /proc, so the child is the same
    // build.
    const std::string self = g_file_read_link("/proc/self/exe", nullptr);
    // With -a, xvfb-run looks for a free display number itself. The environment variable tells the
    // child to run the test body instead of starting yet another process, and the filter limits it
    // to the one test.
    std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "env",
                                     "QUENMAR_OWN_DISPLAY=1", self, "--gtest_filter=" + testName};
    std::vector<char*> raw;
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    gchar* out = nullptr;
    int status = 0;
    const bool ran = g_spawn_sync(nullptr, raw.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &out, nullptr, &status, nullptr);
    // The output pointer stays null if the program could not be started.
    output = out ? out : "";
    g_free(out);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

TEST_F(ShortcutMenusTest, StoredOverrideMovesTheKeyThatTriggersTheAction) {
    if (!g_getenv("QUENMAR_OWN_DISPLAY")) {
        std::string output;
        EXPECT_TRUE(runOnOwnDisplay("ShortcutMenusTest.StoredOverrideMovesTheKeyThatTriggersTheAction", output)) << output;
        // The exit status alone does not prove that the test ran, as a filter that matches nothing
        // can also end in success; the summary line does.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    // New Tab moves to Option-Command-T (Alt+Ctrl+T here).
    storage.set(kShortcutsSettingsKey, R"({"newBrowserTab":{"binding":{"key":"t","modifierValue":1572864}}})");
    auto menubar = buildMenubar();
    application->set_menubar(menubar);
    shortcut_menus::install(menubar, *application, shortcuts);
    EXPECT_EQ(accels(*application, "app.newBrowserTab"), std::vector<std::string>{"<Control><Alt>t"});

    auto window = Gtk::make_managed<Gtk::ApplicationWindow>(application);
    window->set_title("Shortcut menu test window");
    window->set_show_menubar(true);
    window->set_default_size(400, 300);
    window->present();
    ASSERT_TRUE(test::waitForPaint(*window));
    ASSERT_TRUE(runXdotool({"search", "--name", "Shortcut menu test window", "windowfocus"}));
    // Key presses go to the focused window, so sending them before this holds could lose them.
    ASSERT_TRUE(test::waitUntil([&] { return window->is_active(); })) << "the window did not take the focus";

    ASSERT_TRUE(runXdotool({"key", "--clearmodifiers", "ctrl+t"}));
    // That nothing happens cannot be waited for, so a fixed time has to pass before the count is
    // checked.
    test::letTimePass(1.0);  // a key press reaches the window well within this
    EXPECT_EQ(activations["newBrowserTab"], 0) << "the old key must do nothing";

    ASSERT_TRUE(runXdotool({"key", "--clearmodifiers", "ctrl+alt+t"}));
    EXPECT_TRUE(test::waitUntil([this] { return activations["newBrowserTab"] > 0; })) << "key press lost";
    // The wait above ends at the first activation; this checks that one press did not trigger the
    // action twice.
    EXPECT_EQ(activations["newBrowserTab"], 1);

    ASSERT_TRUE(runXdotool({"key", "--clearmodifiers", "ctrl+shift+t"}));
    EXPECT_TRUE(test::waitUntil([this] { return activations["reopenLastClosedTab"] > 0; })) << "key press lost";
    EXPECT_EQ(activations["reopenLastClosedTab"], 1);
    // Still one: Ctrl+Shift+T must reach its own action without also setting off the moved New Tab
    // key.
    EXPECT_EQ(activations["newBrowserTab"], 1);

    // A shifted symbol: Help's "?" is Shift with the "/" key.
    ASSERT_TRUE(runXdotool({"key", "--clearmodifiers", "ctrl+shift+slash"}));
    EXPECT_TRUE(test::waitUntil([this] { return activations["showHelp"] > 0; })) << "key press lost";
    EXPECT_EQ(activations["showHelp"], 1);
    window->destroy();
    // Lets the main loop finish the work left by closing the window before the fixture is torn
    // down.
    test::settleMainLoop();
}

}  // namespace
}  // namespace quenmar
