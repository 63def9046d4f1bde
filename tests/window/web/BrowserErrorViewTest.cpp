/*
 * Shows the error view for a host that cannot be found in a real window and checks its title and
 * its button callbacks. Each callback writes its own index into a shared variable, so the test can
 * tell which action ran. The wide and the narrow layout are recorded as screenshots.
 */
#include "web/gtk/BrowserErrorView.h"

#include <gtest/gtest.h>

#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

TEST(BrowserErrorView, ShowsTextsAndRunsItsButtons) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    int pressed = -1;
    std::vector<BrowserErrorView::Action> actions = {
        {"Go Back", "browser-error-back", false, [&] { pressed = 0; }},
        {"Visit Website", "browser-error-visit", true, [&] { pressed = 1; }},
    };
    auto* view = Gtk::make_managed<BrowserErrorView>(NavigationError{kURLErrorDomain, url_error::cannotFindHost, ""},
                                                     Url::parse("https://unknown.invalid/page"), false, false, std::move(actions));
    Gtk::Window window;
    window.set_default_size(900, 600);
    window.set_child(*view);
    window.present();
    ASSERT_TRUE(test::waitForPaint(window));
    test::screenshotDisplay("browser-error-view");

    EXPECT_EQ(view->texts().title, "Quenmar Can’t Find the Server");
    view->performAction(1);
    EXPECT_EQ(pressed, 1);
    // With two actions, index 7 is out of range and must do nothing: pressed keeps the 1 from the
    // call before.
    view->performAction(7);
    EXPECT_EQ(pressed, 1);

    // Narrow windows stack the buttons, the first on top.
    window.set_default_size(260, 600);
    // The resize takes effect later, so the screenshot waits for the new width first.
    ASSERT_TRUE(test::waitUntil([&] { return window.get_width() < 300; }));
    ASSERT_TRUE(test::waitForPaint(window));
    test::screenshotDisplay("browser-error-view-narrow");
    window.hide();
}

}  // namespace
}  // namespace quenmar
