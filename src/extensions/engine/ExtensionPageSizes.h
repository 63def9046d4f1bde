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

}  // namespace quenmar
