#pragma once
// What the sidebar's toolbar shows: tooltips with the user's shortcuts, the Ctrl+digit of a tab's row,
// and the downloads and update buttons.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/BrowserShortcut.h"
#include "workspace/WorkspacePresentation.h"

namespace quenmar::sidebar {

using ShortcutLookup = std::function<std::optional<BrowserShortcut>(const std::string& commandID)>;

enum class ToolbarButton { newTab, sidebarToggle, back, forward };
// "Back (Alt+Left)": the title with the first bound command of the button, the title alone without one.
std::string toolbarTooltip(ToolbarButton button, const ShortcutLookup& lookup);

// The digit of the "selectTab<position>" binding for the first nine tabs in Ctrl+digit order, when that
// binding is Ctrl alone with one key that is a digit.
std::optional<int> shortcutNumber(const std::string& tabID, const std::vector<WorkspaceTabSummary>& orderedTabs,
                                  bool showsHints, bool isRecording, const ShortcutLookup& lookup);

// " · 46%": the fraction clamped to 0...1 as a rounded percentage.
std::string downloadProgressSuffix(double fraction);

struct DownloadsButtonState {
    bool hidden = true;
    std::optional<double> progress;  // the ring, only while something downloads
    bool successTint = false;
    std::string tooltip;             // also the accessible label
};
DownloadsButtonState downloadsButtonState(bool isVisible, int activeCount, std::optional<double> progress, bool highlighted);

// "Install Quenmar 2.1 and relaunch"; nothing without a version.
std::optional<std::string> updateButtonText(const std::optional<std::string>& version);

}  // namespace quenmar::sidebar
