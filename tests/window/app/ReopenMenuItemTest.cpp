// The reopen item follows the recently closed list: its title names what comes back, and it is enabled
// only when something can.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "app/gtk/AppDelegate.h"
#include "data/RecentlyClosed.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// Searches the menu depth first and returns the label of each item whose action is the wanted one.
// It returns a list, not the first hit, so comparing it with a one-element list also fails when
// the item is missing or appears twice.
std::vector<std::string> labelsOf(GMenuModel* menu, const std::string& wanted) {
    std::vector<std::string> labels;
    for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
        for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
            if (GMenuModel* child = g_menu_model_get_item_link(menu, i, link)) {
                for (auto& label : labelsOf(child, wanted)) labels.push_back(label);
                // The link getter hands over a reference of its own, so each child is released
                // after its subtree is searched.
                g_object_unref(child);
            }
        }
        gchar* action = nullptr;
        gchar* label = nullptr;
        // The "s" format allocates a copy. Both pointers start as null because a missing attribute
        // leaves them untouched, and g_free accepts null.
        if (g_menu_model_get_item_attribute(menu, i, "action", "s", &action) && action == wanted &&
            g_menu_model_get_item_attribute(menu, i, "label", "s", &label))
            labels.emplace_back(label);
        g_free(action);
        g_free(label);
    }
    return labels;
}

TEST(ReopenMenuItem, FollowsTheListAndReopens) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    test::TempDir dir;
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
    // NON_UNIQUE keeps registration from handing over to another instance with the same id, so the
    // actions run in this process.
    auto application = Gtk::Application::create("org.quenmar.ReopenTest", Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(application->register_application());
    std::pair<std::string, bool> state{"Reopen Last Closed Tab", false};
    int reopened = 0;
    AppDelegate::Hooks hooks{[] {}, [] {}, [](const std::string&) {}};
    hooks.reopenLastClosedTab = [&] { ++reopened; };
    // The hook reads the local state by reference, so assigning to it changes the next answer but
    // announces nothing; the posts below do that.
    hooks.reopenItemState = [&] { return state; };
    AppDelegate delegate(*application, false, hooks);
    delegate.installMenus();
    // Borrowed and fetched once: both updates must show up in this same model.
    auto* menubar = G_MENU_MODEL(delegate.menubar()->gobj());
    EXPECT_FALSE(application->get_action_enabled("reopenLastClosedTab")) << "nothing to reopen yet";

    state = {"Reopen Last Closed Window", true};
    NotificationCenter::defaultCenter().post(kRecentlyClosedDidChange);
    EXPECT_TRUE(application->get_action_enabled("reopenLastClosedTab"));
    EXPECT_EQ(labelsOf(menubar, "app.reopenLastClosedTab"), std::vector<std::string>{"Reopen Last Closed Window"});
    application->activate_action("reopenLastClosedTab");
    EXPECT_EQ(reopened, 1);

    state = {"Reopen Last Closed Tab", false};
    NotificationCenter::defaultCenter().post(kRecentlyClosedDidChange);
    EXPECT_FALSE(application->get_action_enabled("reopenLastClosedTab"));
    EXPECT_EQ(labelsOf(menubar, "app.reopenLastClosedTab"), std::vector<std::string>{"Reopen Last Closed Tab"});
    // The shared settings outlive the test body unless dropped here.
    BrowserSettings::setShared(nullptr);
}

}  // namespace
}  // namespace quenmar
