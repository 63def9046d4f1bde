/*
 * Checks the conversion between browser shortcuts and GTK accelerator strings in both directions,
 * then the reading of raw key presses. Throughout, command stands for Control, option for Alt and
 * control for Super. Strings carry Shift through the character itself, while key presses report it
 * as a modifier.
 */
#include "app/gtk/ShortcutAccelerators.h"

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
    // Each row must hold both ways, so the order of modifiers in the text matters too. In the
    // escaped function keys the last byte counts up with the key: 85 is F2, and A6, 33 higher, is
    // F35.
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
    for (const auto& c : cases) {
        EXPECT_EQ(accelerator(c.shortcut), c.accelerator) << c.shortcut.displayString();
        EXPECT_EQ(shortcutFromAccelerator(c.accelerator), c.shortcut) << c.accelerator;
    }
    EXPECT_EQ(accelerator(BrowserShortcut("ab", modifier::command)), std::nullopt);
    // One way only: <Primary> is read as command, but command is written as <Control>, so this
    // cannot be a table row.
    EXPECT_EQ(shortcutFromAccelerator("<Primary>l"), BrowserShortcut("l", modifier::command));
    EXPECT_EQ(shortcutFromAccelerator("not an accelerator <"), std::nullopt);
}

TEST(ShortcutAcceleratorsTest, KeyPresses) {
    const auto ctrlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    // The key is reduced to its unshifted character and Shift stays a flag: T gives "t", the
    // question mark gives "/".
    EXPECT_EQ(shortcutFromKeyPress(GDK_KEY_T, ctrlShift), BrowserShortcut("t", modifier::shift | modifier::command));
    EXPECT_EQ(shortcutFromKeyPress(GDK_KEY_question, ctrlShift), BrowserShortcut("/", modifier::shift | modifier::command));
    // Caps Lock must not become part of the shortcut.
    EXPECT_EQ(shortcutFromKeyPress(GDK_KEY_1, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_LOCK_MASK)),
              BrowserShortcut("1", modifier::command));
    // A modifier pressed alone is no shortcut yet.
    EXPECT_EQ(shortcutFromKeyPress(GDK_KEY_Shift_L, GDK_SHIFT_MASK), std::nullopt);
    EXPECT_EQ(modifierValue(static_cast<GdkModifierType>(GDK_SUPER_MASK | GDK_ALT_MASK)), modifier::control | modifier::option);
}

}  // namespace
}  // namespace quenmar
