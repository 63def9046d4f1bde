#pragma once
// The tab switcher over the page: when holding the primary modifier counts, where the panel sits, and
// which key presses are select-tab shortcuts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/BrowserShortcut.h"

namespace quenmar {

// Seconds the modifier must be held before the switcher shows.
inline constexpr double kTabSwitcherDelay = 0.35;

// Command alone (stored bits; Caps Lock and the other modifiers count as extra keys) in a window that is
// not an app window.
bool isHoldingCommandAlone(std::uint64_t modifierFlags, bool isApp);

struct TabSwitcherFrame {
    double x = 0, y = 0, width = 0, height = 0;
};
// Centred in the content (width W, height H): at most 320 wide and 70 % high, never lower than one row and 16.
TabSwitcherFrame tabSwitcherFrame(double contentWidth, double contentHeight, double rowHeight, std::size_t rowCount);

// The number 1...9 whose "selectTab<n>" binding the key press matches; nothing while a shortcut is being
// recorded or when none matches.
std::optional<int> selectTabShortcutNumber(const std::optional<BrowserShortcut>& pressed, bool isRecording,
                                           const std::function<std::optional<BrowserShortcut>(const std::string&)>& binding);

// The digit a switcher row shows as its shortcut badge: only the first nine rows, not while a shortcut is
// being recorded, and only for a "selectTab<n>" binding of the primary modifier alone with one digit key.
std::optional<int> switcherShortcutNumber(std::size_t row, bool isRecording,
                                          const std::function<std::optional<BrowserShortcut>(const std::string&)>& binding);

}  // namespace quenmar
