// The settings window's real widgets under a display, with the real pointer and keyboard: every page in
// light and dark, the General page writing defaults.json and following edits of the file, shortcuts
// recorded with real keys, the desktop's default browser and installing extensions through the page.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <algorithm>

#include "base/BrowserSettings.h"
#include "base/BrowserShortcuts.h"
#include "base/UserDefaults.h"
#include "base/gtk/AppearanceMonitor.h"
#include "base/gtk/ShortcutMenus.h"
#include "extensions/BrowserExtensions.h"
#include "foundation/Dialogs.h"
#include "settings/gtk/SettingsShortcutRecorderButton.h"
#include "settings/gtk/SettingsWindowController.h"
#include "support/CrxFixture.h"
#include "support/FakeExtensionEngine.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"
#include "web/BrowserPermissions.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

using test::waitUntil;

// Drives the settings window with real input and checks three places: its widgets, the stored
// defaults.json and the scripted dialogs. The base fixture gives each test private folders and a
// fresh shared BrowserSettings; a test then calls makeManager() if it needs extensions, and open()
// after that. Input and file changes arrive through the main loop, so steps wait for a state
// before they rely on it. Two derived fixtures add an application with menu accelerators and
// helpers for installs. Controls are mostly looked up by name with findNamed, a depth-first search
// below the given root, since a page may be rebuilt.
template <typename Widget = Gtk::Widget>
Widget* findNamed(Gtk::Widget& root, const std::string& name) {
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (child->get_name().raw() == name) {
            // A widget with the right name but another type is no match: the search goes on inside
            // it and then among its siblings.
            if (auto* typed = dynamic_cast<Widget*>(child)) return typed;
        }
        if (auto* found = findNamed<Widget>(*child, name)) return found;
    }
    return nullptr;
}

// The last argument of parse turns exceptions off, so text that is not JSON, an empty one
// included, becomes an empty object. Callers can then poll with value() and contains() while the
// file is not yet complete.
nlohmann::json readJson(const std::string& path) {
    auto parsed = nlohmann::json::parse(test::readText(path), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

// Blocks until the command ends and returns its standard output without trailing newlines and
// blanks. GLib splits the line into arguments itself, with no shell, so pipes and redirections do
// not work here.
std::string commandOutput(const std::string& command) {
    gchar* out = nullptr;
    g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
    // `out` stays null when the command cannot be started; the result is then an empty string, and
    // g_free accepts null.
    std::string text = out ? out : "";
    g_free(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class SettingsWindowTest : public ::testing::Test {
protected:
    // The environment comes first, because GTK, the settings and the tools started later take
    // their folders from it. A fatal failure in here skips the test body but still runs TearDown,
    // which therefore has to cope with a missing controller and manager.
    void SetUp() override {
        // Private folders for everything the window and the desktop's tools read and write.
        for (const auto& [name, folder] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                           std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
            g_mkdir_with_parents(dir.file(folder).c_str(), 0700);
            // TRUE replaces the value the previous test left. Commands run through commandOutput
            // inherit these variables, so xdg-mime works on the private folders as well.
            g_setenv(name, dir.file(folder).c_str(), TRUE);
        }
        ASSERT_TRUE(test::ensureGtk()) << "no display";
        (void)AppearanceMonitor::shared();
        defaultsPath = dir.file("config/org.quenmar.Quenmar/defaults.json");
        // The shared settings are replaced for each test, so a choice stored by one test cannot
        // show up in the next.
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<UserDefaults>(defaultsPath, std::vector<std::string>{})));
        // A plain pointer is handed over; the fixture keeps the ownership.
        Dialogs::setShared(&dialogs);
    }

    // The controller goes before the manager because open() gave it a raw pointer to the manager.
    // The main loop then runs out its pending work while the folder, the dialogs and the fakes are
    // still alive.
    void TearDown() override {
        controller.reset();
        manager.reset();
        test::settleMainLoop();
    }

    // Fills in just the options the test left empty, so a test can pass its own, such as a
    // default-browser registry. The manager pointer is taken here: it is null unless makeManager()
    // ran before, and a manager made later would not reach the window.
    SettingsWindowController& open(SettingsPage page, SettingsWindowController::Options options = {}) {
        if (!options.files) options.files = &files;
        if (!options.extensions) options.extensions = manager.get();
        controller = std::make_unique<SettingsWindowController>(options);
        controller->presentPage(page);
        // EXPECT and not ASSERT, because the fatal form returns without a value and works in void
        // functions alone.
        EXPECT_TRUE(test::waitForPaint(controller->window()));
        return *controller;
    }

    // Asked for on each call and not kept, since the scroll view may hold another page by then.
    // Needs open() first.
    Gtk::Widget& page() { return *controller->scrollView().get_child(); }

    // Scrolls the page until the widget is in view, then clicks it with the real pointer.
    bool click(Gtk::Widget& widget) {
        auto& scroll = controller->scrollView();
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), inScroll;
        // Fails when the two widgets share no common ancestor, for instance when the widget has
        // been taken off the page; nothing is clicked then.
        if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(scroll.gobj()), &origin, &inScroll)) return false;
        auto adjustment = scroll.get_vadjustment();
        // Puts the widget a third of the way down the view. With the scroll value at 100, the
        // widget 500 below the top edge and a view 600 high, this gives 100 + 500 - 200 = 400, and
        // the widget ends up at 200.
        const double wanted = adjustment->get_value() + inScroll.y - scroll.get_height() / 3.0;
        // The inner max keeps the upper bound from going negative on a page shorter than the view;
        // std::clamp is undefined when its upper bound lies below the lower one.
        adjustment->set_value(std::clamp(wanted, 0.0, std::max(0.0, adjustment->get_upper() - adjustment->get_page_size())));
        return test::clickWidget(widget);
    }
    // The same for a control of the page found by name (the page may have been rebuilt meanwhile).
    bool click(const std::string& name) {
        auto* widget = findNamed(page(), name);
        // A name that is not on the page gives false, so the caller's ASSERT reports it in place
        // of a null dereference.
        return widget && click(*widget);
    }

    // Has to run before open(), which passes the manager on to the window. The extensions are
    // stored below the test's private data folder and the engine is the fake one.
    void makeManager() {
        BrowserExtensions::Options options;
        options.directory = dir.file("data/WebExtensions");
        options.engine = &engine;
        manager = std::make_unique<BrowserExtensions>(options);
    }

    // Members are destroyed in reverse order, so the folder, the dialogs and the fakes outlive the
    // manager and the controller that hold pointers to them. Keep those two last.
    test::TempDir dir;
    std::string defaultsPath;
    ScriptedDialogs dialogs;
    test::FaultyFileOperations files;
    test::FakeExtensionEngine engine;
    std::unique_ptr<BrowserExtensions> manager;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowTest, EveryPageBuildsInLightAndDark) {
    makeManager();
    // Stored through a temporary object before the window opens, so that the privacy page has a
    // camera row to show at the end of the test.
    BrowserPermissions(BrowserSettings::shared().storage()).setSitePolicy(BrowserPermissionPolicy::allow, BrowserPermissionFeature::camera,
                                                                          "https://video.example");
    auto& settings = open(SettingsPage::general);
    for (const bool dark : {false, true}) {
        Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = dark;
        for (const auto target : kAllSettingsPages) {
            // The sidebar with the real pointer.
            auto* row = findNamed(settings.window(), "settings-page-" + std::to_string(static_cast<int>(target)));
            ASSERT_TRUE(row);
            const int builds = settings.pageBuildCount();
            ASSERT_TRUE(test::clickWidget(*row));
            ASSERT_TRUE(waitUntil([&] { return settings.currentPage() == target; })) << settingsPageTitle(target);
            // At most one, not exactly one: the row clicked may belong to the page already shown,
            // as when the loop reaches the page that open() presented, and that builds nothing.
            EXPECT_LE(settings.pageBuildCount(), builds + 1);
            auto* heading = findNamed<Gtk::Label>(settings.window(), "settings-page-title");
            ASSERT_TRUE(heading);
            EXPECT_EQ(heading->get_text().raw(), settingsPageTitle(target));
            ASSERT_TRUE(test::waitForPaint(settings.window()));
            test::screenshotDisplay("settings-" + std::string(dark ? "dark-" : "light-") + std::to_string(static_cast<int>(target)));
        }
    }
    // The theme setting is process-wide, so later tests would otherwise start in dark.
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = false;
    // The pages hold what they are about.
    settings.presentPage(SettingsPage::privacy);
    EXPECT_TRUE(findNamed(page(), "permission-camera-https://video.example"));
    settings.presentPage(SettingsPage::about);
    EXPECT_TRUE(findNamed(page(), "about-version"));
    settings.presentPage(SettingsPage::extensions);
    EXPECT_TRUE(findNamed(page(), "install-extension"));
    // Choosing the page that is shown builds nothing.
    const int builds = settings.pageBuildCount();
    // The number in the name is the page's enum value, as in the loop above. It has to be the row
    // of the page presented last, or the click would build another page and raise the count.
    ASSERT_TRUE(test::clickWidget(*findNamed(settings.window(), "settings-page-2")));
    // There is no state to wait for when nothing should happen, so the loop is run until idle to
    // give an unwanted build its chance.
    test::settleMainLoop();
    EXPECT_EQ(settings.pageBuildCount(), builds);
}

TEST_F(SettingsWindowTest, GeneralChoicesWriteDefaultsAndFollowTheFile) {
    auto& settings = open(SettingsPage::general);
    // The window must be lower than the page, otherwise there is no scroll position to keep in the
    // second half.
    settings.window().set_default_size(860, 600);
    // A choice writes the file.
    settings.searchEnginePopup().set_selected(1);
    // Read without waiting, so the choice must reach the file before set_selected returns. The
    // switch below is clicked with the pointer, which goes through the main loop, and is polled
    // for that reason.
    EXPECT_EQ(readJson(defaultsPath).value("browser.searchEngine", ""), "duckduckgo");
    ASSERT_TRUE(click(settings.transparentBorderSwitch()));
    ASSERT_TRUE(waitUntil([&] { return readJson(defaultsPath).value("browser.transparentBorder", false); }));
    settings.webContentLanguagePopup().set_selected(5);
    EXPECT_EQ(readJson(defaultsPath).value("browser.webContentLanguage", ""), "de");
    settings.webContentLanguagePopup().set_selected(0);
    // The first entry stands for the system's language and is stored as a missing key, not as a
    // value.
    EXPECT_FALSE(readJson(defaultsPath).contains("browser.webContentLanguage")) << "following the system removes the key";

    // Someone edits the file: the open page shows it in place, at the same scroll position.
    auto adjustment = settings.scrollView().get_vadjustment();
    // The scroll range is the page's height less the visible part, say 900 - 600 = 300. It has to
    // exceed 60, or the value set next would be cut down and the final comparison would fail.
    ASSERT_TRUE(waitUntil([&] { return adjustment->get_upper() - adjustment->get_page_size() > 60; }));
    adjustment->set_value(60);
    const int builds = settings.pageBuildCount();
    // Starts from the stored content, so that the edit changes three keys and leaves the rest as
    // the window wrote them.
    auto edited = readJson(defaultsPath);
    edited["browser.searchEngine"] = "bing";
    edited["browser.transparentBorder"] = false;
    edited["browser.interfaceLanguage"] = "ja";
    // Written beside the file and renamed over it, so a reader sees either the old or the new
    // content, never half of it. It also means that the file is replaced, not changed in place,
    // and the window has to notice that too.
    test::writeText(defaultsPath + ".tmp", edited.dump(2));
    ASSERT_EQ(g_rename((defaultsPath + ".tmp").c_str(), defaultsPath.c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return settings.searchEnginePopup().get_selected() == 2; }));
    // One wait is enough: the three keys arrive in one file, so once the popup has followed, the
    // other controls are expected to have followed in the same pass.
    EXPECT_FALSE(settings.transparentBorderSwitch().get_active());
    EXPECT_EQ(settings.interfaceLanguagePopup().get_selected(), 4u);
    // An unchanged build count together with the kept scroll value separates an update in place
    // from a rebuilt page that happens to show the right values.
    EXPECT_EQ(settings.pageBuildCount(), builds);
    EXPECT_EQ(adjustment->get_value(), 60);
}

TEST_F(SettingsWindowTest, CustomSearchTemplateIsTrimmedOrRefused) {
    auto& settings = open(SettingsPage::general);
    // The editor stays hidden while a built-in engine is chosen.
    ASSERT_FALSE(settings.customSearchEditor()->get_visible());
    // A refused template changes neither the template nor the engine.
    settings.customSearchURLField().set_text("ftp://find.example/?q=%s");
    // Called directly, because the editor with its Save button is still hidden here and cannot be
    // clicked.
    settings.saveCustomSearchURL();
    EXPECT_EQ(settings.customSearchURLStatus().get_text().raw(), invalidCustomSearchText());
    EXPECT_EQ(BrowserSettings::shared().searchEngine(), SearchEngine::google);
    EXPECT_FALSE(readJson(defaultsPath).contains("browser.customSearchURLTemplate"));

    // Entry 11 is the custom engine. Choosing it reveals the editor, and an empty template gets
    // the neutral status text, not the refusal.
    settings.searchEnginePopup().set_selected(11);
    ASSERT_TRUE(waitUntil([&] { return settings.customSearchEditor()->get_visible(); }));
    EXPECT_EQ(settings.customSearchURLStatus().get_text().raw(), customSearchStatusText(""));
    // A GTK entry passes the keyboard focus to the text widget inside it, so has_focus() on the
    // entry itself can be false while the user is typing in it.
    EXPECT_TRUE(settings.customSearchURLField().has_focus() || settings.window().get_focus()->is_ancestor(settings.customSearchURLField()));
    // The editor that took the keyboard is scrolled into the window's view.
    const auto editorInView = [&] {
        auto& scroll = settings.scrollView();
        auto& editor = *settings.customSearchEditor();
        double x = 0, top = 0;
        // The height check rules out an editor that has not been laid out yet. In a view 600 high,
        // an editor 80 high passes with its top anywhere from 0 to 520.
        return editor.get_height() > 0 && editor.translate_coordinates(scroll, 0, 0, x, top) && top >= 0 &&
               top + editor.get_height() <= scroll.get_height();
    };
    EXPECT_TRUE(waitUntil(editorInView, 5)) << "the custom search editor is out of view";
    // Typed with blanks and saved with Return.
    settings.customSearchURLField().set_text("");
    ASSERT_TRUE(test::pressKeys(settings.window(), "space space"));
    settings.customSearchURLField().set_text("  https://find.example/search?q=%s  ");
    settings.customSearchURLField().set_position(-1);
    ASSERT_TRUE(test::pressKeys(settings.window(), "Return"));
    // The two blanks on each side are gone from the stored template, and the field itself is
    // rewritten to the trimmed text.
    ASSERT_TRUE(waitUntil([&] { return readJson(defaultsPath).value("browser.customSearchURLTemplate", "") == "https://find.example/search?q=%s"; }));
    EXPECT_EQ(settings.customSearchURLField().get_text().raw(), "https://find.example/search?q=%s");
    EXPECT_EQ(readJson(defaultsPath).value("browser.searchEngine", ""), "custom");

    // Another that would move the host with the search words is refused; the saved one stays.
    settings.customSearchURLField().set_text("https://%s.example/");
    // With the placeholder in the host, a search for "cats" would go to cats.example, so the words
    // would decide which server is asked. Clicking the button also takes the focus out of the
    // field, which the next step depends on.
    ASSERT_TRUE(click("save-custom-search-url"));
    ASSERT_TRUE(waitUntil([&] { return settings.customSearchURLStatus().get_text().raw() == invalidCustomSearchText(); }));
    EXPECT_EQ(readJson(defaultsPath).value("browser.customSearchURLTemplate", ""), "https://find.example/search?q=%s");
    EXPECT_EQ(readJson(defaultsPath).value("browser.searchEngine", ""), "custom");
    // A change elsewhere after the refusal (the focus now on the button) keeps the refusal and its text.
    BrowserSettings::shared().setTransparentBorder(true);
    // The switch following the setting proves that the window has synced, so the two checks below
    // look at the state after the sync and not before it.
    ASSERT_TRUE(waitUntil([&] { return settings.transparentBorderSwitch().get_active(); }));
    EXPECT_EQ(settings.customSearchURLStatus().get_text().raw(), invalidCustomSearchText());
    EXPECT_EQ(settings.customSearchURLField().get_text().raw(), "https://%s.example/");
    // While the field is being edited, a change elsewhere leaves the text alone.
    settings.customSearchURLField().grab_focus();
    settings.customSearchURLField().set_text("https://half.typ");
    BrowserSettings::shared().setTransparentBorder(false);
    // The field has the focus here, unlike in the step before, and this unfinished text was never
    // saved or refused. A sync must not replace it with the stored template.
    EXPECT_EQ(settings.customSearchURLField().get_text().raw(), "https://half.typ");

    // Escape closes the window, as this desktop's dialogs do.
    ASSERT_TRUE(test::pressKeys(settings.window(), "Escape"));
    EXPECT_TRUE(waitUntil([&] { return !settings.window().get_visible(); }, 5)) << "Escape left the Settings window open";
}

TEST_F(SettingsWindowTest, DownloadFolderChooserRefusesAFolderThatCannotBeWritten) {
    auto& settings = open(SettingsPage::general);
    // Kept to show later that a refused folder leaves the label as it was.
    const std::string before = settings.downloadPath().get_text();
    const auto readOnly = dir.file("read-only");
    const auto writable = dir.file("writable");
    g_mkdir(readOnly.c_str(), 0555);
    g_mkdir(writable.c_str(), 0755);
    // Tests run as root, who may write anywhere: the folder refuses the write instead.
    files.failNext(test::FaultyFileOperations::Operation::write, "read-only/");
    // The fault has to be armed before this click, since the folder is tried as soon as the
    // chooser is answered.
    ASSERT_TRUE(click("choose-download-folder"));
    ASSERT_TRUE(test::answerFileChooser("Choose", readOnly));
    ASSERT_TRUE(waitUntil([&] { return !dialogs.alerts().empty(); }));
    EXPECT_EQ(dialogs.alerts().back().title, "This folder is not writable. Choose another download folder.");
    EXPECT_EQ(dialogs.alerts().back().parent, &settings.window());
    EXPECT_EQ(settings.downloadPath().get_text().raw(), before);
    // The refusal must leave no trace in the file either, or the next start would take up the
    // folder just refused.
    EXPECT_FALSE(readJson(defaultsPath).contains("browser.downloadDirectory"));

    ASSERT_TRUE(click("choose-download-folder"));
    ASSERT_TRUE(test::answerFileChooser("Choose", writable));
    ASSERT_TRUE(waitUntil([&] { return settings.downloadPath().get_text().raw() == writable; }));
    EXPECT_EQ(settings.downloadPath().get_tooltip_text().raw(), writable);
    EXPECT_EQ(readJson(defaultsPath).value("browser.downloadDirectory", ""), writable);
    // Still the one alert from the refused folder: the writable one was accepted without a
    // message.
    EXPECT_EQ(dialogs.alerts().size(), 1u);
    ASSERT_TRUE(click("default-download-folder"));
    ASSERT_TRUE(waitUntil([&] { return settings.downloadPath().get_text().raw() == BrowserSettings::defaultDownloadDirectory(); }));
}

// Adds an application with three commands and a menu, so the tests can see both what the menu
// displays and whether a chord ran its command.
class SettingsShortcutsTest : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        static int instance = 0;
        // Each test gets its own application ID, and NON_UNIQUE keeps the application from handing
        // over to another running instance with the same ID.
        application = Gtk::Application::create("org.quenmar.SettingsShortcutsTest" + std::to_string(++instance), Gio::Application::Flags::NON_UNIQUE);
        ASSERT_TRUE(application->register_application());
        // open() is not given the application, so the window has to find it as the process
        // default; the first assertion of the recording test checks that it did.
        g_application_set_default(G_APPLICATION(application->gobj()));
        // `name` is captured by value. It is a pointer to a string literal and stays valid,
        // whereas a reference to the loop variable would dangle once the loop ends.
        for (const char* name : {"printPage", "showHistory", "newBrowserTab"}) application->add_action(name, [this, name] { ++activations[name]; });
        menu = Gio::Menu::create();
        menu->append_item(Gio::MenuItem::create("Print", "app.printPage"));
        menu->append_item(Gio::MenuItem::create("Show History", "app.showHistory"));
        menu->append_item(Gio::MenuItem::create("New Tab", "app.newBrowserTab"));
        // Installed last, when the actions and the complete menu exist.
        shortcut_menus::install(menu, *application);
    }
    // The window is closed while its application is still the default. GLib holds no reference to
    // the default application, so it is cleared before the fixture releases the object.
    void TearDown() override {
        SettingsWindowTest::TearDown();
        g_application_set_default(nullptr);
    }

    // The index follows the order of appending in SetUp: 0 is Print, 1 Show History, 2 New Tab. An
    // item without a key gives nullopt.
    std::optional<std::string> menuAccel(int index) { return shortcut_menus::stringAttribute(G_MENU_MODEL(menu->gobj()), index, "accel"); }

    Glib::RefPtr<Gtk::Application> application;
    Glib::RefPtr<Gio::Menu> menu;
    std::map<std::string, int> activations;
};

TEST_F(SettingsShortcutsTest, RecordsClearsAndRefusesWithRealKeys) {
    auto& settings = open(SettingsPage::shortcuts);
    ASSERT_EQ(settings.window().get_application(), application);
    auto& shortcuts = BrowserShortcuts::shared();
    auto* print = settings.shortcutRecorder("printPage");
    ASSERT_TRUE(print);
    // Print has no key by default, which makes it a clean start for the first recording.
    EXPECT_EQ(print->get_label().raw(), "Not Set");
    EXPECT_EQ(menuAccel(0), std::nullopt);

    // Ctrl+Shift+K binds it; the menu shows it at once and the command does not run.
    ASSERT_TRUE(click(*print));
    // Keys may be sent once the recording has begun; earlier they would reach the window as an
    // ordinary chord.
    ASSERT_TRUE(waitUntil([&] { return settings.recordingShortcutID() == std::optional<std::string>("printPage"); }));
    EXPECT_EQ(print->get_label().raw(), "Type shortcut…");
    EXPECT_TRUE(shortcuts.isRecording);
    ASSERT_TRUE(test::pressKeys(settings.window(), "ctrl+shift+k"));
    ASSERT_TRUE(waitUntil([&] { return !settings.recordingShortcutID(); }));
    // The same chord shows up in three forms: `command` plus `shift` in the binding, which is Ctrl
    // with Shift here, "Shift+Ctrl+K" on the button and "<Shift><Control>k" in the menu.
    EXPECT_EQ(shortcuts.binding("printPage"), BrowserShortcut("k", modifier::command | modifier::shift));
    EXPECT_EQ(settings.shortcutRecorder("printPage")->get_label().raw(), "Shift+Ctrl+K");
    EXPECT_EQ(menuAccel(0), std::optional<std::string>("<Shift><Control>k"));
    // Reset can be used exactly while a binding differs from its default, which the later steps
    // check in both directions.
    EXPECT_TRUE(settings.shortcutReset("printPage")->get_sensitive());
    EXPECT_FALSE(shortcuts.isRecording);
    EXPECT_TRUE(readJson(defaultsPath).contains("browser.shortcuts.v1"));

    // New Tab's chord on Show History: the conflict shows under the row and neither command changes.
    auto* history = settings.shortcutRecorder("showHistory");
    ASSERT_TRUE(click(*history));
    ASSERT_TRUE(waitUntil([&] { return settings.recordingShortcutID() == std::optional<std::string>("showHistory"); }));
    ASSERT_TRUE(test::pressKeys(settings.window(), "ctrl+t"));
    // This label is kept and used again in later steps, so the row has to survive a refused, a
    // cancelled and a cleared recording without being rebuilt.
    auto* error = settings.shortcutError("showHistory");
    ASSERT_TRUE(waitUntil([&] { return error->get_visible(); }));
    EXPECT_EQ(error->get_text().raw(), conflictMessage("New Tab"));
    // A conflict does not end the recording: the user can type another chord straight away.
    EXPECT_EQ(settings.recordingShortcutID(), std::optional<std::string>("showHistory"));
    EXPECT_EQ(shortcuts.binding("showHistory"), BrowserShortcut("y", modifier::command));
    EXPECT_EQ(shortcuts.binding("newBrowserTab"), BrowserShortcut("t", modifier::command));
    EXPECT_EQ(activations["newBrowserTab"], 0) << "the chord went to the recorder, not to the command";

    // Escape cancels: nothing stored, the message goes.
    ASSERT_TRUE(test::pressKeys(settings.window(), "Escape"));
    ASSERT_TRUE(waitUntil([&] { return !settings.recordingShortcutID(); }));
    EXPECT_FALSE(error->get_visible());
    EXPECT_EQ(history->get_label().raw(), "Ctrl+Y");
    // Show History is back on its own default, Ctrl+Y, so there is nothing to reset.
    EXPECT_FALSE(settings.shortcutReset("showHistory")->get_sensitive());
    EXPECT_TRUE(settings.window().get_visible()) << "the Escape that ended the recording closed the window too";

    // Delete clears it; the menu loses the key too.
    ASSERT_TRUE(click(*history));
    ASSERT_TRUE(waitUntil([&] { return settings.recordingShortcutID().has_value(); }));
    ASSERT_TRUE(test::pressKeys(settings.window(), "BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return !settings.recordingShortcutID(); }));
    // BackSpace stores "no key" as a choice of its own. It differs from the default Ctrl+Y, so
    // Reset becomes available, although the label reads the same as for a command that never had a
    // key.
    EXPECT_EQ(shortcuts.binding("showHistory"), std::nullopt);
    EXPECT_EQ(history->get_label().raw(), "Not Set");
    EXPECT_TRUE(settings.shortcutReset("showHistory")->get_sensitive());
    EXPECT_EQ(menuAccel(1), std::nullopt);

    // A plain letter is refused and recording goes on; Restore Defaults puts everything back.
    ASSERT_TRUE(click(*history));
    ASSERT_TRUE(waitUntil([&] { return settings.recordingShortcutID().has_value(); }));
    ASSERT_TRUE(test::pressKeys(settings.window(), "j"));
    ASSERT_TRUE(waitUntil([&] { return error->get_visible(); }));
    EXPECT_TRUE(settings.recordingShortcutID().has_value());
    // Clicked while the recording is still running, so restoring has to cope with an open
    // recording.
    ASSERT_TRUE(click("restore-shortcut-defaults"));
    // The recorder is looked up anew, since restoring may rebuild the rows and leave `history`
    // pointing at an old one.
    ASSERT_TRUE(waitUntil([&] { return settings.shortcutRecorder("showHistory")->get_label().raw() == "Ctrl+Y"; }));
    EXPECT_EQ(menuAccel(0), std::nullopt);
    EXPECT_EQ(menuAccel(1), std::optional<std::string>("<Control>y"));
}

TEST_F(SettingsShortcutsTest, SearchFiltersByTitleOrGroup) {
    auto& settings = open(SettingsPage::shortcuts);
    // Blanks around the words and the case of the letters do not count: this finds "Show History".
    // A row that is filtered out has no recorder, so the lookup gives null.
    settings.shortcutSearch().set_text("  history ");
    ASSERT_TRUE(waitUntil([&] { return settings.shortcutRecorder("printPage") == nullptr; }));
    EXPECT_TRUE(settings.shortcutRecorder("showHistory"));
    settings.shortcutSearch().set_text("ctrl+y");
    // Ctrl+Y is the key of Show History, yet typing it finds nothing and the placeholder appears.
    ASSERT_TRUE(waitUntil([&] { return findNamed(page(), "shortcut-no-results") != nullptr; }));
    EXPECT_EQ(settings.shortcutRecorder("showHistory"), nullptr) << "bindings are not searched";
}

// Works on the real desktop registry through xdg-mime, kept apart from the user's own by the
// private folders from SetUp.
TEST_F(SettingsWindowTest, MakesThisBrowserTheDesktopDefaultForHttpAndHttps) {
    // Another browser opens http links to begin with.
    const auto applications = dir.file("data/applications");
    g_mkdir_with_parents(applications.c_str(), 0700);
    // The entry's Name is what the explanation on the page quotes. Its command is /bin/true, so
    // opening a link with it would do nothing.
    test::writeText(applications + "/other-browser.desktop", "[Desktop Entry]\nType=Application\nName=Other Browser\nExec=/bin/true %U\n");
    ASSERT_EQ(commandOutput("xdg-mime default other-browser.desktop x-scheme-handler/http"), "");
    XdgDefaultBrowser registry;
    SettingsWindowController::Options options;
    options.defaultBrowser = &registry;
    auto& settings = open(SettingsPage::general, options);
    ASSERT_TRUE(waitUntil([&] { return settings.defaultBrowserExplanation().get_text().raw() == "Other Browser opens web links today."; }));
    EXPECT_EQ(settings.defaultBrowserButton().get_label().raw(), "Make Quenmar Default");

    ASSERT_TRUE(click(settings.defaultBrowserButton()));
    ASSERT_TRUE(waitUntil([&] { return settings.defaultBrowserButton().get_label().raw() == "Default Browser"; }));
    EXPECT_FALSE(settings.defaultBrowserButton().get_sensitive());
    EXPECT_EQ(settings.defaultBrowserExplanation().get_text().raw(), "Quenmar is your default browser and opens web links from other apps.");
    // The desktop is asked directly, not the page, and for both schemes: the button has to claim
    // http and https together.
    EXPECT_EQ(commandOutput("xdg-mime query default x-scheme-handler/http"), "org.quenmar.Quenmar.desktop");
    EXPECT_EQ(commandOutput("xdg-mime query default x-scheme-handler/https"), "org.quenmar.Quenmar.desktop");
    EXPECT_TRUE(g_file_test((applications + "/org.quenmar.Quenmar.desktop").c_str(), G_FILE_TEST_IS_REGULAR));

    // Taken back for https alone: this browser is no longer the default.
    ASSERT_EQ(commandOutput("xdg-mime default other-browser.desktop x-scheme-handler/https"), "");
    // The change was made outside the window, so the page is told to look again.
    settings.syncControls();
    // http still belongs to Quenmar at this point and https does not; holding one of the two is
    // not enough to count as the default.
    ASSERT_TRUE(waitUntil([&] { return settings.defaultBrowserButton().get_label().raw() == "Make Quenmar Default"; }));
}

class SettingsExtensionsTest : public SettingsWindowTest {
protected:
    // Both conditions are needed: the record can exist while the page is still busy with the
    // install, and a click on the next button would then find it disabled.
    bool installedCount(std::size_t count) { return manager->records().size() == count && !settings().isInstallingExtension(); }
    SettingsWindowController& settings() { return *controller; }
};

TEST_F(SettingsExtensionsTest, InstallsFromAFolderAZipAndACrxThroughThePage) {
    makeManager();
    auto& settings = open(SettingsPage::extensions);
    EXPECT_TRUE(findNamed(page(), "install-extension"));
    g_mkdir(dir.file("zip").c_str(), 0700);
    g_mkdir(dir.file("keys").c_str(), 0700);
    const auto zip = test::makeSmallExtensionZip(dir.file("zip"));
    // The CRX is built from the same ZIP, so the last two rounds install the same content in two
    // kinds of package.
    const auto crx = test::makeCrxFixture(dir.file("keys"), zip);
    const auto crxPath = dir.file("fixture.crx");
    test::writeText(crxPath, crx.package);
    // The macro is a string literal that the compiler joins with the path, so the fixture is found
    // from whatever folder the test runs in.
    const std::string folder = QUENMAR_SOURCE_DIR "/tests/window/extensions/fixtures/engine-mv3";

    // One way into the installer: the button to click, the title of the chooser it opens and the
    // path to answer with.
    struct Road {
        const char* button;
        const char* title;
        std::string path;
    };
    const Road roads[] = {{"install-extension-folder", "Choose an unpacked extension folder, ZIP, or CRX file.", folder},
                          {"install-extension", "Choose an unpacked extension folder, ZIP, or CRX file.", zip},
                          {"install-extension", "Choose an unpacked extension folder, ZIP, or CRX file.", crxPath}};
    // Each round adds one extension and none is removed, so the record count goes 1, 2, 3.
    std::size_t expected = 0;
    for (const auto& road : roads) {
        // The approval waits for an answer: nothing else can start meanwhile.
        dialogs.setDeferred(true);
        ASSERT_TRUE(click(road.button)) << road.path;
        ASSERT_TRUE(test::answerFileChooser(road.title, road.path)) << road.path;
        // If the install never starts, the title of the last alert goes into the failure message,
        // as it usually holds the reason.
        ASSERT_TRUE(waitUntil([&] { return settings.isInstallingExtension(); })) << road.path << (dialogs.alerts().empty() ? "" : dialogs.alerts().back().title);
        auto* link = findNamed<Gtk::Button>(page(), "install-chrome-store-extension");
        ASSERT_TRUE(link);
        EXPECT_EQ(link->get_label().raw(), "Installing…");
        // All three buttons are disabled together, whichever one started the install, so a second
        // cannot begin while the approval is open.
        for (const char* name : {"install-extension", "install-extension-folder", "install-chrome-store-extension"}) {
            EXPECT_FALSE(findNamed(page(), name)->get_sensitive()) << name;
        }
        ASSERT_TRUE(waitUntil([&] { return !dialogs.alerts().empty(); }));
        // Deferral ends before the waiting answer is released, so a further dialog of the same
        // install would not be held back.
        dialogs.setDeferred(false);
        dialogs.releasePending();
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return installedCount(expected); }, 60)) << road.path;
        manager->waitForFileWork();
        // Loaded and shown: the page no longer changes under the pointer.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& snapshot : manager->snapshots()) {
                if (snapshot.isLoading) return false;
            }
            return true;
        }));
        test::settleMainLoop();
        // The row is found through the ID of the newest record, which ties the page to the
        // manager's own list.
        ASSERT_TRUE(waitUntil([&] { return findNamed(page(), "extension-remove-" + manager->records().back().id) != nullptr; })) << road.path;
        EXPECT_EQ(findNamed<Gtk::Button>(page(), "install-chrome-store-extension")->get_label().raw(), "Install from URL");
        EXPECT_TRUE(findNamed(page(), "install-extension")->get_sensitive());
    }
    test::screenshotDisplay("settings-extensions-installed");
}

TEST_F(SettingsExtensionsTest, PasswordManagerPopupSwitchesThroughTheManager) {
    makeManager();
    auto& settings = open(SettingsPage::general);
    auto* popup = findNamed<SettingsActionPopup>(page(), "password-agent");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->get_selected(), 0u);
    ASSERT_TRUE(popup->get_sensitive());
    popup->set_selected(1);
    // The switch finishes through the main loop, so the test waits both for the manager's choice
    // and for the popup to be usable again.
    ASSERT_TRUE(waitUntil([&] { return manager->selectedPasswordAgent() == PasswordAgent::other && popup->get_sensitive(); }));
    EXPECT_EQ(popup->get_selected(), 1u);
    // Another page's build shows the manager's choice again.
    settings.presentPage(SettingsPage::about);
    settings.presentPage(SettingsPage::general);
    // Looked up again: `popup` belonged to the page that was replaced. The new one has to get its
    // selection from the manager.
    EXPECT_EQ(findNamed<SettingsActionPopup>(page(), "password-agent")->get_selected(), 1u);
}

TEST_F(SettingsExtensionsTest, StoreLinksThatAreNotDetailPagesAreRefused) {
    makeManager();
    auto& settings = open(SettingsPage::extensions);
    // An empty message means that the exact wording is left open, while some text is still
    // required.
    struct Case {
        std::string link;
        std::string message;
    };
    // Blanks alone count as nothing pasted. The second link has the right host but leads to a
    // category, not to one extension.
    const Case cases[] = {{"   ", "Paste a Chrome Web Store extension link."},
                          {"https://chromewebstore.google.com/category/extensions", ""}};
    for (const auto& item : cases) {
        // Alerts pile up over the rounds, so the wait looks for one more than before, not for a
        // fixed number.
        const auto asked = dialogs.alerts().size();
        // The answer has to be in place before the click that opens the prompt.
        dialogs.answerPrompt(item.link);
        ASSERT_TRUE(click("install-chrome-store-extension"));
        ASSERT_TRUE(waitUntil([&] { return dialogs.alerts().size() == asked + 1; })) << item.link;
        EXPECT_EQ(dialogs.prompts().back().title, "Install from Chrome Web Store…");
        EXPECT_EQ(dialogs.prompts().back().placeholder, "https://chromewebstore.google.com/detail/…");
        if (!item.message.empty()) {
            EXPECT_EQ(dialogs.alerts().back().title, item.message);
        }
        EXPECT_FALSE(dialogs.alerts().back().title.empty());
        // A refused link must leave neither the page nor the manager in the installing state, and
        // no record behind.
        EXPECT_FALSE(settings.isInstallingExtension());
        EXPECT_FALSE(manager->isInstalling());
        EXPECT_TRUE(manager->records().empty());
    }
}

}  // namespace
}  // namespace quenmar
