#pragma once
// Sizes of the extension pages shown outside tabs: an options window has a fixed first size, an action
// popup follows its page's preferred size within limits.
#include <algorithm>
#include <utility>

namespace quenmar {

inline constexpr int kExtensionPopupMinimumWidth = 360;
inline constexpr int kExtensionPopupMaximumWidth = 800;
inline constexpr int kExtensionPopupMinimumHeight = 400;
inline constexpr int kExtensionPopupMaximumHeight = 700;
inline constexpr int kExtensionOptionsWidth = 760;
inline constexpr int kExtensionOptionsHeight = 560;

// Each side of a page's preferred size within the popup's limits.
inline std::pair<int, int> extensionPopupSize(int preferredWidth, int preferredHeight) {
    return {std::clamp(preferredWidth, kExtensionPopupMinimumWidth, kExtensionPopupMaximumWidth),
            std::clamp(preferredHeight, kExtensionPopupMinimumHeight, kExtensionPopupMaximumHeight)};
}

// Where an action popup opens beside its button, and how big its page is, so that all of it is on the
// screen: below the button when the page fits there, else on the side with more room (a button at the
// bottom of the sidebar opens it upward). Each side is limited by the room on the screen, less `chrome`
// (the popover's arrow, frame and shadow); never below 1.
struct ExtensionPopupPlacement {
    bool above = false;
    int width = 0;
    int height = 0;
    bool operator==(const ExtensionPopupPlacement&) const = default;
};

inline ExtensionPopupPlacement extensionPopupPlacement(int preferredWidth, int preferredHeight, int roomAbove, int roomBelow, int screenWidth,
                                                       int chrome) {
    const auto [width, height] = extensionPopupSize(preferredWidth, preferredHeight);
    ExtensionPopupPlacement placement;
    placement.above = height + chrome > roomBelow && roomAbove > roomBelow;
    const int room = (placement.above ? roomAbove : roomBelow) - chrome;
    placement.width = std::max(1, std::min(width, screenWidth - chrome));
    placement.height = std::max(1, std::min(height, room));
    return placement;
}

}  // namespace quenmar
