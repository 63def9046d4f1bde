#pragma once
// Where the password-manager popup opens: the page script that finds the focused field (or the
// extension's completion list), the conversion of its answer into view coordinates, the page frame that
// asked for the popup, and the popup panel's size limits.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quenmar {

struct PasswordAnchorRect {
    double x = 0, y = 0, width = 0, height = 0;  // view coordinates, y down
    bool operator==(const PasswordAnchorRect&) const = default;
};

// An async function body; its one argument is "extensionBaseURL". Reads geometry only, never values.
const char* passwordFieldAnchorScript();

// The script's answer scaled from CSS pixels to a view of that size and clipped to it; none when the
// answer is malformed or lies outside the view.
std::optional<PasswordAnchorRect> passwordFieldAnchor(const nlohmann::json& answer, double viewWidth, double viewHeight);

// The page frame that asked for the popup: "frameId" an integer of 0 or more, "token" a UUID text.
struct PasswordPairingSource {
    std::int64_t frameID = 0;
    std::string token;
    bool operator==(const PasswordPairingSource&) const = default;
};
std::optional<PasswordPairingSource> passwordPairingSource(const nlohmann::json& value);

// The panel's size for the popup page's preferred size: 50 to 800 wide, 50 to 600 high, and within the
// area; a size that is not a positive finite number takes the fallback (at least 50).
std::pair<int, int> passwordPanelSize(double wantedWidth, double wantedHeight, double fallbackWidth, double fallbackHeight,
                                      double areaWidth, double areaHeight);

}  // namespace quenmar
