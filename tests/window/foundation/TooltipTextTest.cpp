#include "foundation/gtk/TooltipText.h"

#include <gtest/gtest.h>

#include "support/Wait.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// A window closed while the pointer rests on a widget with a tooltip, and kept alive a while, as a closed
// window is until it goes: GTK's hover delay must not look the pointer up on the surface it gave up.
TEST(TooltipText, AWindowClosedDuringATooltipsHoverDelayLogsNothing) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    dropPendingTooltipsWhenWindowsClose();
    Gtk::Window window;
    Gtk::Box box(Gtk::Orientation::HORIZONTAL);
    Gtk::Button plain("Plain"), tipped("Tipped");
    setTooltipText(tipped, "A tooltip");
    box.append(plain);
    box.append(tipped);
    window.set_child(box);
    window.present();
    ASSERT_TRUE(test::waitForPaint(window));
    bool entered = false;
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([&](double, double) { entered = true; });
    tipped.add_controller(motion);
    ASSERT_TRUE(test::pointAtWidget(plain, ""));
    ASSERT_TRUE(test::pointAtWidget(tipped, ""));
    ASSERT_TRUE(test::waitUntil([&] { return entered; }));

    window.hide();
    gtk_widget_unrealize(GTK_WIDGET(window.gobj()));
    // Twice GTK's hover delay (500 ms): a lookup on the missing surface would log its criticals within it.
    test::letTimePass(1.0);
}

}  // namespace
}  // namespace quenmar
