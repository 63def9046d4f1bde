/*
 * Holds the toolbar action of each loaded extension as one global state, built from the manifest,
 * plus optional overrides by tab. state() copies the global values and replaces those the tab has
 * set. Every setter goes through change(), which hands it the tab's overrides or the global state
 * and then notifies the observers. extensionLoaded() has to come first, since changes to an
 * unknown record do nothing.
 */
#include "extensions/engine/ExtensionActionModel.h"

#include <cctype>

namespace quenmar {
namespace {

using nlohmann::json;

const json* actionEntry(const json& manifest) {
    if (!manifest.is_object()) return nullptr;
    // A missing version counts as 2, so "action" is read only from 3 on.
    const int version = manifest.value("manifest_version", 2);
    auto it = manifest.find(version >= 3 ? "action" : "browser_action");
    if (it == manifest.end() || !it->is_object()) return nullptr;
    return &*it;
}

// Gives 0 to 15, or -1 for anything that is not a hex digit; the cast to unsigned char keeps
// tolower defined for negative chars.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

Result<std::array<int, 4>> parseActionColor(const json& value) {
    const Error invalid = failure("The colour must be a CSS colour such as \"#4688F1\" or a list of four numbers from 0 to 255.");
    if (value.is_array()) {
        if (value.size() != 4) return invalid;
        std::array<int, 4> color{};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!value[i].is_number_integer() || value[i].get<int>() < 0 || value[i].get<int>() > 255) return invalid;
            color[i] = value[i].get<int>();
        }
        return color;
    }
    if (!value.is_string()) return invalid;
    const auto text = value.get<std::string>();
    if (text.empty() || text[0] != '#') return invalid;
    std::string digits = text.substr(1);
    // Checked before any pairing, so the arithmetic below never sees -1.
    for (char c : digits)
        if (hexDigit(c) < 0) return invalid;
    // Short forms repeat each digit, and a missing alpha becomes opaque: "#f80" turns into
    // "ff8800", then "ff8800ff", giving 255, 136, 0, 255.
    if (digits.size() == 3 || digits.size() == 4) {
        std::string doubled;
        for (char c : digits) doubled += std::string(2, c);
        digits = doubled;
    }
    if (digits.size() == 6) digits += "ff";
    // Refuses the remaining lengths, such as a bare "#" or five digits.
    if (digits.size() != 8) return invalid;
    std::array<int, 4> color{};
    for (std::size_t i = 0; i < 4; ++i) color[i] = hexDigit(digits[2 * i]) * 16 + hexDigit(digits[2 * i + 1]);
    return color;
}

void ExtensionActionModel::extensionLoaded(const std::string& recordId, const json& manifest) {
    const auto* entry = actionEntry(manifest);
    if (!entry) {
        extensions_.erase(recordId);
        return;
    }
    Extension extension;
    extension.global.title = entry->value("default_title", manifest.value("name", std::string()));
    extension.global.popup = entry->value("default_popup", std::string());
    if (entry->contains("default_icon")) extension.global.icon = (*entry)["default_icon"];
    // Replaces the whole entry, so a reload starts with no tab overrides.
    extensions_[recordId] = std::move(extension);
    notify(recordId, std::nullopt);
}

void ExtensionActionModel::extensionUnloaded(const std::string& recordId) {
    // Notifies only when something was erased, so a repeated unload stays silent.
    if (extensions_.erase(recordId)) notify(recordId, std::nullopt);
}

// Gives nothing for a record without a loaded action; a tab without overrides sees the global
// state.
std::optional<ExtensionActionState> ExtensionActionModel::state(const std::string& recordId, std::optional<std::int64_t> tabId) const {
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return std::nullopt;
    auto state = found->second.global;
    if (!tabId) return state;
    auto tab = found->second.tabs.find(*tabId);
    if (tab == found->second.tabs.end()) return state;
    const auto& own = tab->second;
    // An override counts by being set, not by its content: an empty title set for a tab still
    // hides the global one.
    if (own.title) state.title = *own.title;
    if (own.badgeText) state.badgeText = *own.badgeText;
    if (own.popup) state.popup = *own.popup;
    if (own.badgeBackgroundColor) state.badgeBackgroundColor = *own.badgeBackgroundColor;
    if (own.badgeTextColor) state.badgeTextColor = *own.badgeTextColor;
    if (own.icon) state.icon = *own.icon;
    if (own.enabled) state.enabled = *own.enabled;
    return state;
}

// Runs apply on one target: for a tab, its overrides, created on first use, with a null global
// pointer; without a tab, the global state. In the second case the overrides argument is a
// throwaway entry under key -1, there only because apply takes a reference and erased before the
// observers run, so apply must test the pointer first.
template <typename Apply>
void ExtensionActionModel::change(const std::string& recordId, std::optional<std::int64_t> tabId, Apply apply) {
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return;
    if (tabId) apply(found->second.tabs[*tabId], nullptr);
    else apply(found->second.tabs[-1], &found->second.global);
    found->second.tabs.erase(-1);
    notify(recordId, tabId);
}

void ExtensionActionModel::setTitle(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::string> title) {
    change(recordId, tabId, [&](Overrides& tab, ExtensionActionState* global) {
        // A missing value clears the tab's override, so the global title shows again; for the
        // global state it means an empty string.
        if (global) global->title = title.value_or(std::string());
        else tab.title = title;
    });
}

void ExtensionActionModel::setBadgeText(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::string> text) {
    change(recordId, tabId, [&](Overrides& tab, ExtensionActionState* global) {
        if (global) global->badgeText = text.value_or(std::string());
        else tab.badgeText = text;
    });
}

void ExtensionActionModel::setBadgeBackgroundColor(const std::string& recordId, std::optional<std::int64_t> tabId,
                                                   std::optional<std::array<int, 4>> color) {
    change(recordId, tabId, [&](Overrides& tab, ExtensionActionState* global) {
        if (global) global->badgeBackgroundColor = color.value_or(std::array<int, 4>{0, 0, 0, 0});
        else tab.badgeBackgroundColor = color;
    });
}

void ExtensionActionModel::setBadgeTextColor(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::array<int, 4>> color) {
    change(recordId, tabId, [&](Overrides& tab, ExtensionActionState* global) {
        if (global) global->badgeTextColor = color.value_or(std::array<int, 4>{0, 0, 0, 0});
        else tab.badgeTextColor = color;
    });
}

void ExtensionActionModel::setIcon(const std::string& recordId, std::optional<std::int64_t> tabId, json icon) {
    change(recordId, tabId, [&](Overrides& tab, ExtensionActionState* global) {
        // A JSON null removes the tab's own icon, so state() falls back to the global one; the
        // global icon stores the null as given.
        if (global) global->icon = icon;
        else if (icon.is_null()) tab.icon.reset();
        else tab.icon = icon;
    });
}

void ExtensionActionModel::setPopup(const std::string& recordId, std::optional<std::int64_t> tabId, std::optional<std::string> popup) {
    change(recordId, tabId, [&](Overrides& tab, ExtensionActionState* global) {
        if (global) global->popup = popup.value_or(std::string());
        else tab.popup = popup;
    });
}

// Takes a plain bool, so it can change a tab's override but not clear it: once set, the tab
// ignores the global flag until forgetTab() or a reload.
void ExtensionActionModel::setEnabled(const std::string& recordId, std::optional<std::int64_t> tabId, bool enabled) {
    change(recordId, tabId, [&](Overrides& tab, ExtensionActionState* global) {
        if (global) global->enabled = enabled;
        else tab.enabled = enabled;
    });
}

// Drops the tab's overrides in every extension without notifying the observers.
void ExtensionActionModel::forgetTab(std::int64_t tabId) {
    for (auto& [recordId, extension] : extensions_) extension.tabs.erase(tabId);
}

std::uint64_t ExtensionActionModel::observe(ExtensionActionObserver observer) {
    observers_[++lastToken_] = std::move(observer);
    return lastToken_;
}

void ExtensionActionModel::notify(const std::string& recordId, std::optional<std::int64_t> tabId) {
    // Observers may stop observing while they run.
    std::vector<std::uint64_t> tokens;
    for (const auto& [token, observer] : observers_) tokens.push_back(token);
    for (auto token : tokens) {
        auto found = observers_.find(token);
        if (found == observers_.end()) continue;
        // Called through a copy, because an observer that removes itself would otherwise destroy
        // the function while it runs.
        auto observer = found->second;
        observer(recordId, tabId);
    }
}

}  // namespace quenmar
