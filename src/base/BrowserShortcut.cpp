/*
 * Reduces key bindings to one canonical form, a lower-case base key plus modifier bits, so that
 * bindings typed, stored or listed in different ways compare equal. The constructor does the
 * normalising, and both key events and stored JSON pass through it. For display, keyEquivalent()
 * maps back to the shifted form and displayString() builds on it. Validation is a separate step: a
 * shortcut that validationMessage() rejects can still be constructed.
 */
#include "base/BrowserShortcut.h"

#include <glib.h>

#include <memory>
#include <string_view>

#include "base/UrlText.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {
// The US layout's shifted symbols and the keys they are typed on, paired by position.
constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";
// An index found in one string is used in the other, so both must keep the same length and order:
// "?" and "/" both stand at index 20.
constexpr std::string_view kBase = "`1234567890-=[]\\;',./";

// GLib returns a newly allocated string, which the unique_ptr releases with g_free after the copy
// is made.
std::string lowered(const std::string& text) {
    std::unique_ptr<char, decltype(&g_free)> down(g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size())), g_free);
    return down.get();
}

std::string uppered(const std::string& text) {
    std::unique_ptr<char, decltype(&g_free)> up(g_utf8_strup(text.c_str(), static_cast<gssize>(text.size())), g_free);
    return up.get();
}

bool isFunctionKey(char32_t scalar) { return scalar >= special_key::f1 && scalar <= special_key::f35; }
}  // namespace

char32_t firstScalar(const std::string& utf8) {
    if (utf8.empty()) return 0;
    return static_cast<char32_t>(g_utf8_get_char(utf8.c_str()));
}

std::size_t scalarCount(const std::string& utf8) { return static_cast<std::size_t>(g_utf8_strlen(utf8.c_str(), static_cast<gssize>(utf8.size()))); }

std::string utf8FromScalar(char32_t scalar) {
    char buffer[8] = {};
    const int length = g_unichar_to_utf8(static_cast<gunichar>(scalar), buffer);
    return std::string(buffer, static_cast<std::size_t>(length));
}

BrowserShortcut::BrowserShortcut(const std::string& rawKey, std::uint64_t modifiers) {
    // GLib's UTF-8 functions expect valid input, so the text is cleaned before any of them sees
    // it.
    const std::string key = url_text::validUtf8(rawKey);
    std::uint64_t bits = modifiers & modifier::mask;
    std::string lower = lowered(key);
    // A key that changes when lowered was upper case, which implies Shift: "T" with Command
    // becomes "t" with 0x120000.
    if (lower != key) bits |= modifier::shift;
    // One byte means one ASCII character; an arrow key, three bytes in UTF-8, skips the lookup.
    if (key.size() == 1) {
        if (const auto position = kShifted.find(key[0]); position != std::string_view::npos) {
            lower = std::string(1, kBase[position]);
            bits |= modifier::shift;
        }
    }
    key_ = std::move(lower);
    modifierValue_ = bits;
}

std::optional<BrowserShortcut> BrowserShortcut::fromKeyEvent(bool isKeyDown, const std::string& characters, std::uint64_t flags) {
    if (!isKeyDown || characters.empty() || scalarCount(url_text::validUtf8(characters)) != 1) return std::nullopt;
    // Lowered before construction so that a capital typed under Caps Lock does not gain Shift: "T"
    // with only Command becomes "t" with Command. A shifted symbol still gains it in the
    // constructor.
    return BrowserShortcut(lowered(url_text::validUtf8(characters)), flags);
}

std::optional<std::string> BrowserShortcut::validationMessage() const {
    if (scalarCount(key_) != 1) return QM_TR("Choose a single key with Command or Control.", "Shortcuts validation");
    // Function keys type no text and may stand alone; for other keys Shift or Option by themselves
    // are not enough.
    if (!isFunctionKey(firstScalar(key_)) && !has(modifier::command) && !has(modifier::control)) {
        return QM_TR("Include Ctrl or Super so typing still works normally.", "Shortcuts validation");
    }
    // Command is the desktop's Ctrl, so this refuses Ctrl+Tab, while Tab with Control alone
    // passes.
    if (key_ == "\t" && has(modifier::command)) {
        return QM_TR("Ctrl+Tab moves the keyboard focus on this desktop. Choose another shortcut.", "Shortcuts validation");
    }
    return std::nullopt;
}

std::string BrowserShortcut::displayString() const {
    // The desktop's own form, in its modifier order: Command is Ctrl, Option is Alt, Control is Super.
    std::string text;
    if (has(modifier::shift)) text += "Shift+";
    if (has(modifier::command)) text += "Ctrl+";
    if (has(modifier::option)) text += "Alt+";
    if (has(modifier::control)) text += "Super+";
    const char32_t scalar = firstScalar(key_);
    const bool single = scalarCount(key_) == 1;
    // Keys without a visible glyph need a name. A key of several scalars gets none, since only its
    // first scalar is at hand here.
    auto name = [&]() -> const char* {
        if (!single) return nullptr;
        switch (scalar) {
            case U'\r': case U'\n': return "Return";
            case U'\t': return "Tab";
            case U' ': return "Space";
            case U'\\': return "Backslash";
            case 0x1B: return "Escape";
            case 0x7F: case 0x08: return "BackSpace";
            case special_key::forwardDelete: return "Delete";
            case special_key::insert: return "Insert";
            case special_key::upArrow: return "Up";
            case special_key::downArrow: return "Down";
            case special_key::leftArrow: return "Left";
            case special_key::rightArrow: return "Right";
            case special_key::home: return "Home";
            case special_key::begin: return "Begin";
            case special_key::end: return "End";
            case special_key::pageUp: return "Page Up";
            case special_key::pageDown: return "Page Down";
            default: return nullptr;
        }
    }();
    if (name) return text + name;
    // 0xF703 is one below F1, so 0xF704 gives "F1" and 0xF726 gives "F35".
    if (isFunctionKey(scalar)) return text + "F" + std::to_string(scalar - 0xF703);
    // The key as the menus show it: with Shift, the shifted symbol ("?" for "/").
    return text + uppered(keyEquivalent());
}

std::string BrowserShortcut::keyEquivalent() const {
    if (!has(modifier::shift)) return key_;
    if (!key_.empty()) {
        if (const auto position = kBase.find(key_[0]); position != std::string_view::npos) return std::string(1, kShifted[position]);
    }
    const std::string upper = uppered(key_);
    // Upper-casing can lengthen a text: "ß" becomes "SS", two scalars, so the key is kept as it
    // is.
    return scalarCount(upper) == 1 ? upper : key_;
}

nlohmann::json BrowserShortcut::toJson() const { return {{"key", key_}, {"modifierValue", modifierValue_}}; }

std::optional<BrowserShortcut> BrowserShortcut::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto key = json.find("key");
    const auto modifiers = json.find("modifierValue");
    // Negative and fractional numbers are refused here; toJson() writes an unsigned value, so its
    // output reads back.
    if (key == json.end() || !key->is_string() || modifiers == json.end() || !modifiers->is_number_unsigned()) return std::nullopt;
    return BrowserShortcut(key->get<std::string>(), modifiers->get<std::uint64_t>());
}

}  // namespace quenmar
