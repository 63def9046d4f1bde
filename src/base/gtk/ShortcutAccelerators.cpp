/*
 * Converts between stored shortcuts and GTK's keyvals, modifier masks and accelerator text. A
 * shortcut goes out through accelerator(), which joins keyval() and gdkModifiers(); accelerator
 * text and key presses come back through shortcutFromKeyPress(), which joins keyForKeyval() and
 * modifierValue(). Both key directions try the shared table first, then the function-key range,
 * and Unicode last. No state is kept between calls, and a key without a counterpart ends as 0, an
 * empty string or nullopt.
 */
#include "base/gtk/ShortcutAccelerators.h"

#include <gtk/gtk.h>

#include <memory>

namespace quenmar::shortcut_accelerators {
namespace {
struct SpecialKey {
    char32_t scalar;
    guint keyval;
};

// Arrows, editing keys and the function keys F1..F35 follow in their own block.
constexpr SpecialKey kSpecialKeys[] = {
    {U'\r', GDK_KEY_Return},
    {U'\t', GDK_KEY_Tab},
    {U' ', GDK_KEY_space},
    {0x1B, GDK_KEY_Escape},
    {0x7F, GDK_KEY_BackSpace},
    {0x08, GDK_KEY_BackSpace},
    {special_key::upArrow, GDK_KEY_Up},
    {special_key::downArrow, GDK_KEY_Down},
    {special_key::leftArrow, GDK_KEY_Left},
    {special_key::rightArrow, GDK_KEY_Right},
    {special_key::insert, GDK_KEY_Insert},
    {special_key::forwardDelete, GDK_KEY_Delete},
    {special_key::home, GDK_KEY_Home},
    {special_key::begin, GDK_KEY_Begin},
    {special_key::end, GDK_KEY_End},
    {special_key::pageUp, GDK_KEY_Page_Up},
    {special_key::pageDown, GDK_KEY_Page_Down},
};
}  // namespace

// Shift with Command, for example, becomes GDK_SHIFT_MASK | GDK_CONTROL_MASK. Bits other than
// these four are dropped.
GdkModifierType gdkModifiers(std::uint64_t value) {
    unsigned state = 0;
    if (value & modifier::shift) state |= GDK_SHIFT_MASK;
    if (value & modifier::command) state |= GDK_CONTROL_MASK;
    if (value & modifier::option) state |= GDK_ALT_MASK;
    if (value & modifier::control) state |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(state);
}

// Must stay the mirror of gdkModifiers(), or a binding would change on its way out and back. Lock
// and button bits in an event's state are left out of the result.
std::uint64_t modifierValue(GdkModifierType state) {
    std::uint64_t value = 0;
    if (state & GDK_SHIFT_MASK) value |= modifier::shift;
    if (state & GDK_CONTROL_MASK) value |= modifier::command;
    if (state & GDK_ALT_MASK) value |= modifier::option;
    if (state & GDK_SUPER_MASK) value |= modifier::control;
    return value;
}

guint keyval(const std::string& key) {
    // A key is exactly one Unicode scalar; an empty or longer string has no keyval.
    if (key.empty() || scalarCount(key) != 1) return 0;
    const char32_t scalar = firstScalar(key);
    for (const auto& special : kSpecialKeys) {
        if (special.scalar == scalar) return special.keyval;
    }
    // Both ranges run in sequence, so the offset carries over: f1 + 4 gives GDK_KEY_F5.
    if (scalar >= special_key::f1 && scalar <= special_key::f35) return GDK_KEY_F1 + (scalar - special_key::f1);
    // A private-use scalar not matched above has no GDK key. Without this line
    // gdk_unicode_to_keyval() would still return a nonzero keyval for it.
    if (scalar >= 0xF700 && scalar <= 0xF8FF) return 0;
    return gdk_unicode_to_keyval(scalar);
}

std::string keyForKeyval(guint value) {
    for (const auto& special : kSpecialKeys) {
        // BackSpace has two rows in the table; passing over 0x08 makes it come back as 0x7F
        // whatever their order.
        if (special.keyval == value && special.scalar != 0x08) return utf8FromScalar(special.scalar);
    }
    if (value == GDK_KEY_KP_Enter || value == GDK_KEY_ISO_Enter) return "\r";
    // Shift+Tab arrives as this keyval; the Shift itself is carried by the modifier state.
    if (value == GDK_KEY_ISO_Left_Tab) return "\t";
    if (value >= GDK_KEY_F1 && value <= GDK_KEY_F35) return utf8FromScalar(special_key::f1 + (value - GDK_KEY_F1));
    const gunichar scalar = gdk_keyval_to_unicode(value);
    if (scalar == 0) return {};
    return utf8FromScalar(scalar);
}

std::optional<std::string> accelerator(const BrowserShortcut& shortcut) {
    // GTK matches a shifted symbol by the symbol itself ("<Shift><Control>question" for Shift-Command-/),
    // which is the menu key equivalent; letters stay lower case.
    const guint value = gdk_keyval_to_lower(keyval(shortcut.keyEquivalent()));
    if (value == 0) return std::nullopt;
    std::unique_ptr<char, decltype(&g_free)> name(gtk_accelerator_name(value, gdkModifiers(shortcut.modifierValue())), g_free);
    if (!name || !*name) return std::nullopt;
    return std::string(name.get());
}

std::optional<BrowserShortcut> shortcutFromAccelerator(const std::string& text) {
    guint value = 0;
    GdkModifierType state = static_cast<GdkModifierType>(0);
    if (!gtk_accelerator_parse(text.c_str(), &value, &state) || value == 0) return std::nullopt;
    return shortcutFromKeyPress(value, state);
}

std::optional<BrowserShortcut> shortcutFromKeyPress(guint value, GdkModifierType state) {
    const std::string key = keyForKeyval(value);
    if (key.empty()) return std::nullopt;
    return BrowserShortcut::fromKeyEvent(true, key, modifierValue(state));
}

}  // namespace quenmar::shortcut_accelerators
