/*
 * Switches the GTK theme settings and checks that the monitor reports the matching appearance and
 * that a named colour used in CSS changes with it. A label in a real window serves as the probe:
 * its computed colour is read after the main loop has run, while a handler collects the reported
 * changes for one comparison at the end.
 */
#include "base/gtk/AppearanceMonitor.h"

#include <gtest/gtest.h>
#include <gtkmm/init.h>

namespace quenmar {
namespace {

// Handles whatever is ready without blocking; the repeats pick up work that earlier rounds queued.
void iterate() {
    for (int i = 0; i < 20; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }
}

TEST(AppearanceMonitorTest, DynamicColoursFollowTheAppearance) {
    gtk_init();
    // No Gtk::Application is created here, so the C++ wrappers have to be set up by hand.
    Gtk::init_gtkmm_internals();
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_theme_name() = "Adwaita";
    settings->property_gtk_application_prefer_dark_theme() = false;
    AppearanceMonitor monitor(settings, Gdk::Display::get_default());
    std::vector<Appearance> changes;
    monitor.signalChanged().connect([&](Appearance appearance) { changes.push_back(appearance); });

    auto css = Gtk::CssProvider::create();
    css->load_from_data("label.qm-probe { color: @qm_tabDetail; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_USER);
    Gtk::Window window;
    Gtk::Label label("probe");
    label.add_css_class("qm-probe");
    window.set_child(label);
    window.present();
    iterate();
    auto color = [&] {
        GdkRGBA rgba;
        gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(label.gobj())), &rgba);
        return rgba;
    };
    EXPECT_EQ(monitor.appearance(), Appearance::light);
    EXPECT_NEAR(color().alpha, 0.5, 0.01);  // secondary label colour

    settings->property_gtk_application_prefer_dark_theme() = true;
    iterate();
    EXPECT_EQ(monitor.appearance(), Appearance::dark);
    EXPECT_NEAR(color().red, 184 / 255.0, 0.01);
    EXPECT_NEAR(color().alpha, 1.0, 0.01);
    EXPECT_FALSE(isDarkAppearance(Appearance::light));  // an explicit appearance wins over the current one
    EXPECT_TRUE(isDarkAppearance(Appearance::dark));

    settings->property_gtk_application_prefer_dark_theme() = false;
    settings->property_gtk_theme_name() = "Adwaita-dark";
    iterate();
    EXPECT_EQ(monitor.appearance(), Appearance::dark);
    settings->property_gtk_theme_name() = "Adwaita";
    iterate();
    EXPECT_EQ(monitor.appearance(), Appearance::light);
    EXPECT_NEAR(color().alpha, 0.5, 0.01);
    // Four entries for three steps: turning the dark preference off reports light before the next
    // statement selects the dark theme, so changes are reported per setting, not once per main
    // loop run.
    EXPECT_EQ(changes, (std::vector<Appearance>{Appearance::dark, Appearance::light, Appearance::dark, Appearance::light}));
    window.destroy();
}

}  // namespace
}  // namespace quenmar
