/*
 * Checks the menubar of the application in its two modes, browser and generated app. The menu
 * model is flattened into pairs of label and action, which are compared with the actions
 * registered on the application. Some actions are then activated and their effect read back from a
 * callback or the shared settings. Last, a setting is changed and the menubar read again. The
 * fixture replaces the shared settings and registers the application before the delegate is made.
 */
#include "app/gtk/AppDelegate.h"

#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// Every item of the menubar with the action it sends, walking submenus and sections.
void collect(const Glib::RefPtr<Gio::MenuModel>& menu, std::vector<std::pair<std::string, std::string>>& items) {
    for (int i = 0; i < menu->get_n_items(); ++i) {
        // An item can lead to a submenu or a section, and both are followed. Children are added
        // before the item that holds them.
        for (auto link : {Gio::MenuModel::Link::SUBMENU, Gio::MenuModel::Link::SECTION}) {
            if (auto child = menu->get_item_link(i, link)) collect(child, items);
        }
        gchar* label = nullptr;
        gchar* action = nullptr;
        // The "s" format hands out a copy, hence the g_free calls below, which accept null. A
        // missing label leaves the pointer null and is recorded as an empty string.
        g_menu_model_get_item_attribute(menu->gobj(), i, "label", "s", &label);
        // Items without an action, such as plain submenu headings, are left out. The action's
        // target is not recorded, so items that differ only in target look alike here.
        if (g_menu_model_get_item_attribute(menu->gobj(), i, "action", "s", &action)) items.emplace_back(label ? label : "", action);
        g_free(label);
        g_free(action);
    }
}

// The parameter is true for a generated app and false for the browser. Each run gets its own
// folder, settings file and application.
class AppDelegateMenuTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk()) << "no display";
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
        // The counter gives each application in this process an id of its own.
        static int instance = 0;
        application = Gtk::Application::create("org.quenmar.MenuTest" + std::to_string(++instance), Gio::Application::Flags::NON_UNIQUE);
        ASSERT_TRUE(application->register_application());
    }
    // Runs before the members are destroyed, so the shared settings are replaced while their
    // folder still exists.
    void TearDown() override { BrowserSettings::setShared(nullptr); }
    test::TempDir dir;
    Glib::RefPtr<Gtk::Application> application;
};

TEST_P(AppDelegateMenuTest, EveryApplicationItemHasAnActionAndTheModeDecidesTheItems) {
    const bool isApp = GetParam();
    int newWindows = 0;
    // Only the first callback is observed; the other two do nothing.
    AppDelegate delegate(*application, isApp, {[&] { ++newWindows; }, [] {}, [](const std::string&) {}});
    delegate.installMenus();
    std::vector<std::pair<std::string, std::string>> items;
    collect(delegate.menubar(), items);
    ASSERT_FALSE(items.empty());
    std::set<std::string> actions, enabled;
    for (const auto& [label, action] : items) {
        actions.insert(action);
        // Menu actions carry a group prefix that the application's own lookup does not use:
        // "app.showSettings" is looked up as "showSettings".
        if (action.rfind("app.", 0) == 0) {
            EXPECT_TRUE(application->has_action(action.substr(4))) << label << " sends " << action << " which nothing answers";
            if (application->get_action_enabled(action.substr(4))) enabled.insert(action);
        } else {
            // Window actions belong to a window and none is open here, so only their prefix can be
            // checked.
            EXPECT_EQ(action.rfind("win.", 0), 0u) << label << ": " << action;
        }
    }
    EXPECT_EQ(actions.count("app.makeApp"), isApp ? 0u : 1u);
    EXPECT_EQ(actions.count("app.checkForUpdates"), isApp ? 0u : 1u);
    EXPECT_EQ(actions.count("app.changeTabPlacement"), isApp ? 0u : 1u);
    EXPECT_EQ(actions.count("win.editApp"), isApp ? 1u : 0u);
    EXPECT_EQ(actions.count("app.changeSearchEngine"), 1u);
    EXPECT_TRUE(enabled.count("app.showSettings"));
    // An action is missing from this set both when its item is absent and when it is disabled.
    EXPECT_EQ(enabled.count("app.showHistory"), isApp ? 0u : 1u);

    application->activate_action("newWorkspace");
    EXPECT_EQ(newWindows, 1);
    application->activate_action("changeSearchEngine", Glib::Variant<Glib::ustring>::create("duckduckgo"));
    // The choice must show up in the typed setting and also in the stored text.
    EXPECT_EQ(BrowserSettings::shared().searchEngine(), SearchEngine::duckDuckGo);
    EXPECT_EQ(BrowserSettings::shared().storage().string("browser.searchEngine"), "duckduckgo");
    // Opening the submenu twice still shows twelve engines.
    BrowserSettings::shared().setCustomSearchURLTemplate("https://www.search.example/?q=%s");
    BrowserSettings::shared().setCustomSearchURLTemplate("https://www.search.example/?q=%s&x=1");
    int engines = 0;
    bool customTitled = false;
    for (const auto& [label, action] : [&] {
             std::vector<std::pair<std::string, std::string>> all;
             collect(delegate.menubar(), all);
             return all;
         }()) {
        if (action == "app.changeSearchEngine") {
            ++engines;
            customTitled = customTitled || label == "Custom (search.example)";
        }
    }
    EXPECT_EQ(engines, 12);
    EXPECT_TRUE(customTitled);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppDelegateMenuTest, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "GeneratedApp" : "Browser"; });

}  // namespace
}  // namespace quenmar
