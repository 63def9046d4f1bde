#pragma once
// One key binding: a single key character and the modifier bits it is pressed with. The bits keep
// their stored values (Shift 0x20000, Control 0x40000, Option 0x80000, Command 0x100000); the
// toolkit maps Command to Ctrl, Option to Alt and Control to Super.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quenmar {

namespace modifier {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t mask = shift | control | option | command;
}  // namespace modifier

// Special keys as key characters: the arrows, Home, End, Page Up/Down and the function keys sit in
// the private-use range U+F700 to U+F72D.
namespace special_key {
inline constexpr char32_t upArrow = 0xF700, downArrow = 0xF701, leftArrow = 0xF702, rightArrow = 0xF703;
inline constexpr char32_t f1 = 0xF704, f35 = 0xF726;
inline constexpr char32_t insert = 0xF727, forwardDelete = 0xF728, home = 0xF729, begin = 0xF72A, end = 0xF72B;
inline constexpr char32_t pageUp = 0xF72C, pageDown = 0xF72D;
}  // namespace special_key

class BrowserShortcut {
public:
    // Normalises: only the four modifier bits are kept, an upper-case key or a shifted US symbol becomes
    // its base key with Shift ("?" with Command is "/" with Shift and Command).
    BrowserShortcut(const std::string& key, std::uint64_t modifiers);

    // A key-down event's character ignoring modifiers (exactly one) with its modifier flags; nothing otherwise.
    static std::optional<BrowserShortcut> fromKeyEvent(bool isKeyDown, const std::string& charactersIgnoringModifiers,
                                                       std::uint64_t modifierFlags);

    const std::string& key() const { return key_; }
    std::uint64_t modifierValue() const { return modifierValue_; }
    bool has(std::uint64_t modifierBit) const { return (modifierValue_ & modifierBit) != 0; }

    // Nothing when the binding is allowed; otherwise the localised reason.
    std::optional<std::string> validationMessage() const;
    // "Shift+Ctrl+T", "Super+Tab", "F2": for tooltips, hints and the settings page, as the menus show it.
    std::string displayString() const;
    // The key a menu shows together with the whole modifierValue: with Shift, the shifted symbol or upper case.
    std::string keyEquivalent() const;

    bool operator==(const BrowserShortcut& other) const = default;

    nlohmann::json toJson() const;
    // {"key": string, "modifierValue": unsigned}, normalised; nothing when the object does not have that form.
    static std::optional<BrowserShortcut> fromJson(const nlohmann::json& json);

private:
    std::string key_;
    std::uint64_t modifierValue_ = 0;
};

// The first Unicode scalar of a UTF-8 text, or 0 for an empty text.
char32_t firstScalar(const std::string& utf8);
// Number of Unicode scalars.
std::size_t scalarCount(const std::string& utf8);
std::string utf8FromScalar(char32_t scalar);

}  // namespace quenmar
