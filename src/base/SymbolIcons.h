#pragma once
// The symbols the interface draws, by their symbol names, as symbolic icons of the installed icon theme
// (Adwaita ships with GTK). Pictographs and emoji need a colour-emoji font that many systems lack.
#include <optional>
#include <string_view>

namespace quenmar {

struct SymbolIcon {
    std::string_view symbol;
    std::string_view iconName;
};

inline constexpr SymbolIcon kSymbolIcons[] = {
    {"globe", "web-browser-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"keyboard", "input-keyboard-symbolic"},
    {"hand.raised", "security-high-symbolic"},
    {"lock", "channel-secure-symbolic"},
    {"lock.fill", "channel-secure-symbolic"},
    {"link", "insert-link-symbolic"},
    {"pin", "view-pin-symbolic"},
    {"pin.fill", "view-pin-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"plus", "list-add-symbolic"},
    {"ellipsis", "view-more-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"doc", "text-x-generic-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"chevron.up", "pan-up-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"chevron.left", "pan-start-symbolic"},
    {"chevron.right", "pan-end-symbolic"},
    {"arrow.down", "go-down-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"arrow.up.circle.fill", "software-update-available-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"sidebar.left", "sidebar-show-symbolic"},
    {"puzzlepiece.extension", "application-x-addon-symbolic"},
    {"info.circle", "dialog-information-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"speaker.slash.fill", "audio-volume-muted-symbolic"},
    {"speaker.wave.1.fill", "audio-volume-low-symbolic"},
    {"speaker.wave.2.fill", "audio-volume-medium-symbolic"},
    {"video.fill", "camera-web-symbolic"},
    {"video.slash.fill", "camera-disabled-symbolic"},
    {"mic.fill", "audio-input-microphone-symbolic"},
    {"mic.slash.fill", "microphone-disabled-symbolic"},
    {"play.rectangle", "media-playback-start-symbolic"},
    {"play.rectangle.fill", "media-playback-start-symbolic"},
};

// The icon name for a symbol name; nothing for a symbol the table lacks.
inline constexpr std::optional<std::string_view> symbolIconName(std::string_view symbol) {
    for (const auto& entry : kSymbolIcons)
        if (entry.symbol == symbol) return entry.iconName;
    return std::nullopt;
}

}  // namespace quenmar
