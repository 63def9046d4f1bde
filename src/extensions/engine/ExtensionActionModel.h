#pragma once
// The toolbar button of each extension (action, or browserAction for version 2): title, badge, icon,
// popup and whether it is enabled, for every tab and per tab. A value set for a tab wins over the
// extension's own; the manifest gives the first values. Views observe the model, which knows no widget.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar {

struct ExtensionActionState {
    std::string title;
    std::string badgeText;
    std::array<int, 4> badgeBackgroundColor{0, 0, 0, 0};  // RGBA 0-255; all zero: the browser's own colour
    std::array<int, 4> badgeTextColor{0, 0, 0, 0};
    nlohmann::json icon;  // a package path, {size: path}, or image data as the extension gave it
    std::string popup;    // a package path; empty: clicking reports onClicked
    bool enabled = true;
};

// A change of some tab's values or the extension's own ones (tabId empty).
using ExtensionActionObserver = std::function<void(const std::string& recordId, std::optional<std::int64_t> tabId)>;

class ExtensionActionModel {
public:
    // The manifest's "action" (version 3) or "browser_action" (version 2); nothing for neither.
    void extensionLoaded(const std::string& recordId, const nlohmann::json& manifest);
    void extensionUnloaded(const std::string& recordId);
    bool hasAction(const std::string& recordId) const { return extensions_.count(recordId) > 0; }

    // The values shown for the tab (the extension's own where the tab set none).
    std::optional<ExtensionActionState> state(const std::string& recordId, std::optional<std::int64_t> tabId) const;

    // Each setter takes the tab, or nothing for the extension's own value; a null value for a tab drops
    // its own, so the extension's shows again.
    void setTitle(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::string> title);
    void setBadgeText(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::string> text);
    void setBadgeBackgroundColor(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::array<int, 4>> color);
    void setBadgeTextColor(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::array<int, 4>> color);
    void setIcon(const std::string& recordId, std::optional<std::int64_t> tabId, nlohmann::json icon);
    void setPopup(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::string> popup);
    void setEnabled(const std::string& recordId, std::optional<std::int64_t> tabId, bool enabled);
    // A closed tab's values go with it.
    void forgetTab(std::int64_t tabId);

    std::uint64_t observe(ExtensionActionObserver observer);
    void stopObserving(std::uint64_t token) { observers_.erase(token); }

private:
    struct Overrides {
        std::optional<std::string> title, badgeText, popup;
        std::optional<std::array<int, 4>> badgeBackgroundColor, badgeTextColor;
        std::optional<nlohmann::json> icon;
        std::optional<bool> enabled;
    };
    struct Extension {
        ExtensionActionState global;
        std::map<std::int64_t, Overrides> tabs;
    };
    template <typename Apply>
    void change(const std::string& recordId, std::optional<std::int64_t> tabId, Apply apply);
    void notify(const std::string& recordId, std::optional<std::int64_t> tabId);

    std::map<std::string, Extension> extensions_;
    std::map<std::uint64_t, ExtensionActionObserver> observers_;
    std::uint64_t lastToken_ = 0;
};

// "#rgb", "#rrggbb", "#rrggbbaa" or [r, g, b, a]; an error text for anything else.
Result<std::array<int, 4>> parseActionColor(const nlohmann::json& value);

}  // namespace quenmar
