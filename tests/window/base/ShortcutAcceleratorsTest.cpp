/*
 * Checks the translation between the program's shortcuts and GTK's accelerator strings in both
 * directions, the text shown for a shortcut, and the shortcut read from a key press. GTK itself is
 * the yardstick for the shown text: each accelerator is parsed and labelled by GTK and the result
 * compared.
 */
#include "base/gtk/ShortcutAccelerators.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace quenmar {
namespace {
using namespace shortcut_accelerators;

TEST(ShortcutAcceleratorsTest, BindingsBecomeAcceleratorsAndBack) {
    struct Case {
        BrowserShortcut shortcut;
        std::string accelerator;
    };
    // Command becomes Control, option becomes Alt and control becomes Super. Shift is added where
    // the character itself needs it, as for "T", "?" and ":", although the binding does not name
    // it.
    const Case cases[] = {
        {{"t", modifier::command}, "<Control>t"},
        {{"t", modifier::option | modifier::command}, "<Control><Alt>t"},
        {{"f", modifier::control | modifier::command}, "<Control><Super>f"},
        {{"T", modifier::command}, "<Shift><Control>t"},
        {{"?", modifier::command}, "<Shift><Control>question"},
        {{":", modifier::command}, "<Shift><Control>colon"},
        {{"[", modifier::command}, "<Control>bracketleft"},
        {{"\xEF\x9C\x82", modifier::command}, "<Control>Left"},
        {{"\xEF\x9C\x85", 0}, "F2"},
        {{"\xEF\x9C\xA6", 0}, "F35"},
        {{"\xEF\x9C\xAD", modifier::command}, "<Control>Page_Down"},
        {{"\t", modifier::control}, "<Super>Tab"},
        {{"\r", modifier::command}, "<Control>Return"},
        {{" ", modifier::command}, "<Control>space"},
        {{"\x7f", modifier::command}, "<Control>BackSpace"},
        {{"\x1b", modifier::command}, "<Control>Escape"},
    };
    // Each row is checked both ways, so the accelerator must lead back to an equal shortcut and
    // the spelling must match exactly, including the order of the modifiers.
    for (const auto& c : cases) {
        EXPECT_EQ(accelerator(c.shortcut), c.accelerator) << c.shortcut.displayString();
        EXPECT_EQ(shortcutFromAccelerator(c.accelerator), c.shortcut) << c.accelerator;
    }
    // A key of more than one character has no accelerator.
    EXPECT_EQ(accelerator(BrowserShortcut("ab", modifier::command)), std::nullopt);
    // Primary is accepted on reading, as another name for Control, though the table above writes
    // Control.
    EXPECT_EQ(shortcutFromAccelerator("<Primary>l"), BrowserShortcut("l", modifier::command));
    EXPECT_EQ(shortcutFromAccelerator("not an accelerator <"), std::nullopt);
}

// A binding reads in hints and tooltips exactly as GTK writes it beside the menu item it binds.
TEST(ShortcutAcceleratorsTest, BindingsReadAsTheMenusShowThem) {
    ASSERT_TRUE(gtk_init_check());
    const BrowserShortcut cases[] = {
        {"l", modifier::command},
        {"n", modifier::shift | modifier::command},
        {"i", modifier::option | modifier::command},
        {"f", modifier::control | modifier::command},
        {"v", modifier::shift | modifier::option | modifier::command},
        {"/", modifier::shift | modifier::command},
        {";", modifier::shift | modifier::command},
        {"[", modifier::command},
        {"\\", modifier::command},
        {"1", modifier::command},
        {"\xEF\x9C\x82", modifier::command},  // left arrow
        {"\xEF\x9C\x80", modifier::command},  // up arrow
        {"\xEF\x9C\x85", 0},                  // F2
        {"\xEF\x9C\xA6", modifier::shift},    // F35
        {"\xEF\x9C\xAC", modifier::command},  // Page Up
        {"\xEF\x9C\xA8", modifier::command},  // forward delete
        {"\xEF\x9C\xA9", modifier::command},  // Home
        {"\t", modifier::control},
        {"\r", modifier::command},
        {" ", modifier::command},
        {"\x7f", modifier::command},
        {"\x1b", modifier::command},
    };
    for (const auto& shortcut : cases) {
        const auto accel = accelerator(shortcut);
        // Asserted because the optional is dereferenced below.
        ASSERT_TRUE(accel) << shortcut.key();
        guint key = 0;
        GdkModifierType mods = static_cast<GdkModifierType>(0);
        ASSERT_TRUE(gtk_accelerator_parse(accel->c_str(), &key, &mods)) << *accel;
        // GTK allocates this text, so it is freed once compared.
        char* label = gtk_accelerator_get_label(key, mods);
        EXPECT_EQ(shortcut.displayString(), label) << *accel;
        g_free(label);
    }
}

TEST(ShortcutAcceleratorsTest, KeyPresses) {
    const auto ctrlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    // The shifted keysym T is stored as "t" with Shift listed among the modifiers.
    EXPECT_EQ(shortcutFromKeyPress(GDK_KEY_T, ctrlShift), BrowserShortcut("t", modifier::shift | modifier::command));
    // A shifted symbol is stored as its unshifted key: Control, Shift and "?" give "/" with shift
    // and command.
    EXPECT_EQ(shortcutFromKeyPress(GDK_KEY_question, ctrlShift), BrowserShortcut("/", modifier::shift | modifier::command));
    // Caps Lock is on here and must not count as a modifier.
    EXPECT_EQ(shortcutFromKeyPress(GDK_KEY_1, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_LOCK_MASK)),
              BrowserShortcut("1", modifier::command));
    // A modifier pressed by itself is not a shortcut yet.
    EXPECT_EQ(shortcutFromKeyPress(GDK_KEY_Shift_L, GDK_SHIFT_MASK), std::nullopt);
    EXPECT_EQ(modifierValue(static_cast<GdkModifierType>(GDK_SUPER_MASK | GDK_ALT_MASK)), modifier::control | modifier::option);
}

}  // namespace
}  // namespace quenmar
