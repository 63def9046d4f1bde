#pragma once
// Maps key bindings to GTK accelerators and back: Command is Ctrl (<Primary>), Option is Alt, Control
// is Super, Shift is Shift; the private-use special keys are the matching GDK keys.
#include <gdk/gdk.h>

#include <optional>
#include <string>

#include "base/BrowserShortcut.h"

namespace quenmar::shortcut_accelerators {

GdkModifierType gdkModifiers(std::uint64_t modifierValue);
std::uint64_t modifierValue(GdkModifierType state);

// 0 when the key has no GDK key.
guint keyval(const std::string& key);
// The key character for a GDK key; empty when it has none.
std::string keyForKeyval(guint keyval);

// "<Shift><Control>t"; nothing for a binding GTK cannot express.
std::optional<std::string> accelerator(const BrowserShortcut& shortcut);
// A binding from an accelerator text such as "<Primary>l"; nothing when GTK cannot parse it.
std::optional<BrowserShortcut> shortcutFromAccelerator(const std::string& accelerator);
// A binding from a key-press: the key's character with the event's modifiers, normalised.
std::optional<BrowserShortcut> shortcutFromKeyPress(guint keyval, GdkModifierType state);

}  // namespace quenmar::shortcut_accelerators
