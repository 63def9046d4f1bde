/*
 * Runs the download animation on an overlay above ordinary content, once with animations and once
 * with them turned off. In both cases the flight view has to take itself out of the overlay when
 * it is done. The tests see this from the overlay's last child, since overlays come after the main
 * child.
 */
#include "web/gtk/DownloadFlightView.h"

#include <gtest/gtest.h>

#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

TEST(DownloadFlightView, FliesThenLeavesTheOverlay) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    Gtk::Window window;
    window.set_default_size(800, 600);
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    auto* page = Gtk::make_managed<Gtk::Button>("Page content stays clickable");
    overlay->set_child(*page);
    window.set_child(*overlay);
    window.present();
    ASSERT_TRUE(test::waitForPaint(window));

    auto icon = DownloadFlightView::icon("report.pdf");
    ASSERT_TRUE(icon);
    auto* flight = Gtk::make_managed<DownloadFlightView>(icon);
    overlay->add_overlay(*flight);
    // The flight starts only after the view has been painted, so it has a size and a place in the
    // window.
    ASSERT_TRUE(test::waitForPaint(*flight));
    flight->fly(100, 500, Gdk::Rectangle(740, 20, 24, 24), 1.0);
    EXPECT_TRUE(flight->isFlying());
    test::letTimePass(0.5, 0.5);  // half of the one-second flight
    test::screenshotDisplay("download-flight-midway");
    // Once the flight view is gone, the button is the last child again.
    EXPECT_TRUE(test::waitUntil([&] { return overlay->get_last_child() == page; })) << "the flight view removed itself";
    window.hide();
}

TEST(DownloadFlightView, ReducedMotionLandsAtOnce) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_enable_animations() = false;
    Gtk::Window window;
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    overlay->set_child(*Gtk::make_managed<Gtk::Label>("page"));
    window.set_child(*overlay);
    window.present();
    auto* flight = Gtk::make_managed<DownloadFlightView>(DownloadFlightView::icon("archive.zip"));
    overlay->add_overlay(*flight);
    ASSERT_TRUE(test::waitForPaint(*flight));
    flight->fly(10, 10, Gdk::Rectangle(100, 100, 24, 24), 1.0);
    // Checked straight after fly, without running the main loop: the removal has to happen inside
    // the call. The view may be destroyed by then, so only its address is compared.
    EXPECT_NE(overlay->get_last_child(), flight);
    // The settings object is shared by the whole process, so later tests would otherwise run
    // without animations.
    settings->property_gtk_enable_animations() = true;
    window.hide();
}

}  // namespace
}  // namespace quenmar
