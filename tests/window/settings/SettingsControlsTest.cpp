// The settings kit under a display: callbacks of the action controls, the tab-layout choices with the
// pointer and the arrow keys, and a section of rows in light and dark.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/gtk/AppearanceMonitor.h"
#include "settings/gtk/SettingsControls.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// Shows two tab-layout buttons and a switch in one window and drives them with real pointer and
// key input. The callbacks do no more than record into `chosen` and `switched`, so each step waits
// until the main loop has delivered the input before it checks. The steps build on each other: the
// click on the top choice gives it the focus that the Left key starts from later.
TEST(SettingsControls, TabLayoutChoicesFollowPointerAndArrowKeys) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    (void)AppearanceMonitor::shared();
    // Declared before the window, so it still exists when the window and the buttons that refer to
    // it are destroyed.
    std::vector<BrowserTabLayout> chosen;
    Gtk::Window window;
    auto* choices = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* sidebar = Gtk::make_managed<SettingsTabLayoutButton>(BrowserTabLayout::sidebar, [&](BrowserTabLayout layout) { chosen.push_back(layout); });
    auto* top = Gtk::make_managed<SettingsTabLayoutButton>(BrowserTabLayout::top, [&](BrowserTabLayout layout) { chosen.push_back(layout); });
    sidebar->setSelected(true);
    choices->append(*sidebar);
    choices->append(*top);
    bool switched = false;
    auto* toggle = Gtk::make_managed<SettingsActionSwitch>(false, [&](bool on) { switched = on; });
    auto* section = settingsSection("Appearance", {settingsRow(std::string("Tab layout"), std::string("Where tabs are shown."), nullptr, *choices),
                                                   settingsRow(std::string("Show status"), std::nullopt, nullptr, *toggle)});
    auto* background = Gtk::make_managed<SettingsBackgroundView>();
    section->set_margin_start(20);
    section->set_margin_end(20);
    section->set_margin_top(20);
    section->set_margin_bottom(20);
    background->append(*section);
    window.set_child(*background);
    window.present();
    ASSERT_TRUE(test::waitForPaint(window));
    EXPECT_EQ(sidebar->get_name(), "tab-layout-sidebar");
    // Allocated sizes are zero until the first layout, so these checks have to follow the wait for
    // paint.
    EXPECT_EQ(top->get_width(), 152);
    EXPECT_EQ(top->get_height(), 116);

    ASSERT_TRUE(test::clickWidget(*top));
    // A count of one also shows that setSelected(true) above made no call: that would have put
    // `sidebar` here first.
    ASSERT_TRUE(test::waitUntil([&] { return chosen.size() == 1; }));
    EXPECT_EQ(chosen.back(), BrowserTabLayout::top);
    EXPECT_TRUE(top->has_focus());

    ASSERT_TRUE(test::clickWidget(*toggle));
    ASSERT_TRUE(test::waitUntil([&] { return switched; }));
    // A callback from setOn would write false into `switched`, so its staying true is the proof.
    toggle->setOn(false);
    EXPECT_TRUE(switched) << "a mirrored value does not call back";

    for (const bool dark : {false, true}) {
        Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = dark;
        ASSERT_TRUE(test::waitForPaint(window));
        test::screenshotDisplay(std::string("settings-controls-") + (dark ? "dark" : "light"));
    }
    // The setting belongs to the whole process and would carry over into later tests.
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = false;

    // Left goes back to the sidebar choice and takes the focus there.
    ASSERT_TRUE(test::waitUntil([&] { return top->has_focus(); }));
    ASSERT_EQ(std::system("xdotool key Left"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return chosen.size() == 2 && sidebar->has_focus(); }));
    EXPECT_EQ(chosen.back(), BrowserTabLayout::sidebar);
}

}  // namespace
}  // namespace quenmar
