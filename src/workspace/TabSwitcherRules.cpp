/*
 * Pure rules for the tab switcher: a modifier test, the panel's frame and two lookups of the
 * "selectTab" bindings. Bindings come through a callback asked on each call, so a rebound shortcut
 * counts at once.
 */
#include "workspace/TabSwitcherRules.h"

#include <algorithm>
#include <cmath>

namespace quenmar {

bool isHoldingCommandAlone(std::uint64_t modifierFlags, bool isApp) {
    // Device-independent modifiers without the numeric-pad (0x200000) and function (0x800000) flags.
    constexpr std::uint64_t mask = 0xFFFF0000ull & ~0x200000ull & ~0x800000ull;
    // Compares for equality rather than testing a bit, so any further modifier left by the mask
    // fails.
    return !isApp && (modifierFlags & mask) == modifier::command;
}

TabSwitcherFrame tabSwitcherFrame(double W, double H, double r, std::size_t rowCount) {
    TabSwitcherFrame frame;
    // With H 600 and r 40, 10 rows give 416, under the cap of 420; 20 rows would need 816 and get
    // 420. The outer max comes last, so one row plus 16 wins over the cap.
    frame.height = std::max(std::min(std::max(0.7 * H, 0.0), r * static_cast<double>(rowCount) + 16), r + 16);
    frame.width = std::min(std::max(W - 32, 0.0), 320.0);
    frame.x = std::round((W - frame.width) / 2);
    frame.y = std::round((H - frame.height) / 2);
    return frame;
}

std::optional<int> selectTabShortcutNumber(const std::optional<BrowserShortcut>& pressed, bool isRecording,
                                           const std::function<std::optional<BrowserShortcut>(const std::string&)>& binding) {
    if (!pressed || isRecording) return std::nullopt;
    for (int n = 1; n <= 9; ++n) {
        const auto bound = binding("selectTab" + std::to_string(n));
        // If two numbers share a binding, the lower one wins.
        if (bound && bound->key() == pressed->key() && bound->modifierValue() == pressed->modifierValue()) return n;
    }
    return std::nullopt;
}

std::optional<int> switcherShortcutNumber(std::size_t row, bool isRecording,
                                          const std::function<std::optional<BrowserShortcut>(const std::string&)>& binding) {
    if (row > 8 || isRecording) return std::nullopt;
    const auto bound = binding("selectTab" + std::to_string(row + 1));
    if (!bound || bound->modifierValue() != modifier::command || bound->key().size() != 1) return std::nullopt;
    const char key = bound->key()[0];
    if (key < '0' || key > '9') return std::nullopt;
    // The badge is the bound key, not the row: row 0 with "selectTab1" bound to 5 shows 5.
    return key - '0';
}

}  // namespace quenmar
