#include "web/gtk/DownloadFlightView.h"

#include <gtest/gtest.h>

#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

TEST(DownloadFlightView, FliesThenLeavesTheOverlay) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    Gtk::Window window;
    window.set_default_size(800, 600);
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    auto* page = Gtk::make_managed<Gtk::Button>("Page content stays clickable");
    overlay->set_child(*page);
    window.set_child(*overlay);
    window.present();
    test::spinMainLoop(0.3);

    auto icon = DownloadFlightView::icon("report.pdf");
    ASSERT_TRUE(icon);
    auto* flight = Gtk::make_managed<DownloadFlightView>(icon);
    overlay->add_overlay(*flight);
    test::spinMainLoop(0.2);
    flight->fly(100, 500, Gdk::Rectangle(740, 20, 24, 24), 1.0);
    EXPECT_TRUE(flight->isFlying());
    test::spinMainLoop(0.5);
    test::screenshotDisplay("download-flight-midway");
    test::spinMainLoop(1.0);
    EXPECT_EQ(overlay->get_last_child(), page) << "the flight view removed itself";
    window.hide();
}

TEST(DownloadFlightView, ReducedMotionLandsAtOnce) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_enable_animations() = false;
    Gtk::Window window;
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    overlay->set_child(*Gtk::make_managed<Gtk::Label>("page"));
    window.set_child(*overlay);
    window.present();
    auto* flight = Gtk::make_managed<DownloadFlightView>(DownloadFlightView::icon("archive.zip"));
    overlay->add_overlay(*flight);
    test::spinMainLoop(0.2);
    flight->fly(10, 10, Gdk::Rectangle(100, 100, 24, 24), 1.0);
    EXPECT_NE(overlay->get_last_child(), flight);
    settings->property_gtk_enable_animations() = true;
    window.hide();
}

}  // namespace
}  // namespace quenmar
