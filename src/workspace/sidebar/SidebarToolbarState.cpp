/*
 * Works out the toolbar's texts and button states from plain values, without touching widgets.
 * Titles are localised on each call and their placeholders filled by replaced(). Shortcuts come
 * through the caller's lookup, which may be empty, and only the first nine tabs can get a digit.
 */
#include "workspace/sidebar/SidebarToolbarState.h"

#include <cmath>

#include "foundation/Localization.h"

namespace quenmar::sidebar {
namespace {


// Replaces the first occurrence only; a text without the placeholder comes back unchanged.
std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
    if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

}  // namespace

std::string toolbarTooltip(ToolbarButton button, const ShortcutLookup& lookup) {
    struct Entry {
        const char* title;
        std::vector<const char*> commands;
    };
    // Indexed by the ToolbarButton value, so the rows must keep the enum's order. For each button
    // the first command with a binding wins.
    static const Entry entries[] = {
        {"New Tab", {"newBrowserTab"}},
        {"Hide Sidebar", {"toggleTabSidebar", "toggleSidebarAlternate"}},
        {"Back", {"goBackAlternate", "goBack"}},
        {"Forward", {"goForwardAlternate", "goForward"}},
    };
    const auto& entry = entries[int(button)];
    const std::string title = workspaceText(entry.title);
    for (const char* command : entry.commands)
        if (auto binding = lookup ? lookup(command) : std::nullopt) return title + " (" + binding->displayString() + ")";
    return title;
}

// The digit comes from the binding, not from the position: if selectTab3 is bound to Ctrl+7, the
// third tab shows 7. Other modifiers or a key that is no digit give nothing.
std::optional<int> shortcutNumber(const std::string& tabID, const std::vector<WorkspaceTabSummary>& orderedTabs,
                                  bool showsHints, bool isRecording, const ShortcutLookup& lookup) {
    if (!showsHints || isRecording || !lookup) return std::nullopt;
    const std::size_t count = std::min<std::size_t>(9, orderedTabs.size());
    std::optional<std::size_t> position;
    for (std::size_t i = 0; i < count && !position; ++i)
        if (orderedTabs[i].id == tabID) position = i + 1;
    if (!position) return std::nullopt;
    const auto binding = lookup("selectTab" + std::to_string(*position));
    if (!binding || binding->modifierValue() != modifier::command || binding->key().size() != 1) return std::nullopt;
    const char key = binding->key()[0];
    if (key < '0' || key > '9') return std::nullopt;
    return key - '0';
}

std::string downloadProgressSuffix(double fraction) {
    // NaN is caught first because it has no integer to round to. 0.456 gives 46, and 1.7 is cut to
    // 100.
    const long n = (std::isnan(fraction) || fraction < 0) ? 0 : std::lround(std::min(fraction, 1.0) * 100);
    return " \u00B7 " + std::to_string(n) + "%";
}

DownloadsButtonState downloadsButtonState(bool isVisible, int activeCount, std::optional<double> progress, bool highlighted) {
    DownloadsButtonState state;
    state.hidden = !isVisible;
    // Progress passed in with no active download is dropped, so neither the ring nor the tooltip
    // shows it.
    state.progress = activeCount >= 1 ? progress : std::nullopt;
    state.successTint = activeCount >= 1 || highlighted;
    const std::string suffix = state.progress ? downloadProgressSuffix(*state.progress) : std::string();
    // Two downloads at 0.46 read "Active downloads: 2 · 46%" in English; with unknown progress the
    // suffix is empty.
    state.tooltip = activeCount < 1
                        ? workspaceText("Downloads")
                        : replaced(replaced(workspaceText("Active downloads: %ld%@"), "%ld", std::to_string(activeCount)), "%@", suffix);
    return state;
}

std::optional<std::string> updateButtonText(const std::optional<std::string>& version) {
    if (!version) return std::nullopt;
    return replaced(workspaceText("Install Quenmar %@ and relaunch"), "%@", *version);
}

}  // namespace quenmar::sidebar
