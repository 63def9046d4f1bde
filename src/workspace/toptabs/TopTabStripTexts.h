#pragma once
// The texts of the strip's toolbar buttons: shortcut tooltips, the downloads count and progress, and
// the update offer.
#include <optional>
#include <string>
#include <vector>

#include "base/BrowserShortcut.h"

namespace quenmar::toptabs {

// "Back (Alt+Left)": the label with the first of the bindings that exists; the bare label without one.
std::string toolbarTooltip(const std::string& label, const std::vector<std::optional<BrowserShortcut>>& bindings);
// " · 42%": the share done, clamped to at most all and at least nothing, as a whole percentage.
std::string downloadProgressSuffix(double fraction);
// "Downloads" while nothing runs, else "Active downloads: 2 · 42%" (no suffix without a progress).
std::string downloadsTooltip(int activeCount, std::optional<double> progress);
// The downloads button is green while something runs or it is highlighted.
inline bool downloadsShowsSuccess(int activeCount, bool highlighted) { return activeCount > 0 || highlighted; }
// "Install Quenmar 2.1 and relaunch"; nothing without a version.
std::optional<std::string> updateTooltip(const std::optional<std::string>& version);

}  // namespace quenmar::toptabs
