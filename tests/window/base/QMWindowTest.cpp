/*
 * Checks in a real window that a size set before the first showing is ignored while the same call
 * afterwards takes effect, and that GDK modifiers are translated into the program's own flag
 * values. Held keys are reported through a callback, whose value depends on the window being
 * active.
 */
#include "base/gtk/QMWindow.h"

#include <gtest/gtest.h>

#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

TEST(QMWindow, KeepsItsBuiltSizeUntilShownAndMapsModifiers) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    EXPECT_EQ(modifierFlagsFromGdk(Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK), 0x100000u | 0x20000u);
    EXPECT_EQ(modifierFlagsFromGdk(Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK), 0x80000u | 0x40000u);

    QMWindow window(800, 600);
    window.setFrameSize(1000, 700);
    int width = 0, height = 0;
    window.get_default_size(width, height);
    EXPECT_EQ(width, 800) << "no resize before the window has been shown";
    window.present();
    ASSERT_TRUE(test::waitForPaint(window));
    EXPECT_FALSE(window.frameLock().isLocked());
    // Repeats the earlier call, which left the width at 800; now that the window has been painted
    // it gives 1000.
    window.setFrameSize(1000, 700);
    window.get_default_size(width, height);
    EXPECT_EQ(width, 1000);

    std::vector<unsigned> reports;
    window.onModifierFlagsChanged = [&](unsigned flags) { reports.push_back(flags); };
    window.reportModifiers(Gdk::ModifierType::CONTROL_MASK);
    ASSERT_EQ(reports.size(), 1u);
    // Whether the window got the focus depends on the display, so both outcomes are accepted.
    EXPECT_EQ(reports[0], window.is_active() ? 0x100000u : 0u) << "only the active window reports held keys";
    window.hide();
}

}  // namespace
}  // namespace quenmar
