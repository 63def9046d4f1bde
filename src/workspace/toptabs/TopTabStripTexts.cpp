/*
 * Builds the button texts by filling markers in localized formats. The downloads text is filled in
 * two passes, first the count and then the progress suffix.
 */
#include "workspace/toptabs/TopTabStripTexts.h"

#include <algorithm>
#include <cmath>

#include "foundation/Localization.h"

namespace quenmar::toptabs {
namespace {


// Replaces only the first marker, and returns a format without one unchanged.
std::string filledOnce(std::string format, const std::string& marker, const std::string& value) {
    if (const auto at = format.find(marker); at != std::string::npos) format.replace(at, marker.size(), value);
    return format;
}

}  // namespace

std::string toolbarTooltip(const std::string& label, const std::vector<std::optional<BrowserShortcut>>& bindings) {
    for (const auto& binding : bindings)
        if (binding) return label + " (" + binding->displayString() + ")";
    return label;
}

std::string downloadProgressSuffix(double fraction) {
    // NaN is caught first because clamp would let it through, and lround has no defined result for
    // it.
    const double clamped = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    return " · " + std::to_string(static_cast<long long>(std::lround(clamped * 100))) + "%";
}

std::string downloadsTooltip(int activeCount, std::optional<double> progress) {
    if (activeCount <= 0) return workspaceText("Downloads");
    // A count of 2 with progress 0.42 becomes "Active downloads: 2%@" here, then "Active
    // downloads: 2 · 42%".
    const auto withCount = filledOnce(workspaceText("Active downloads: %ld%@"), "%ld", std::to_string(activeCount));
    return filledOnce(withCount, "%@", progress ? downloadProgressSuffix(*progress) : "");
}

std::optional<std::string> updateTooltip(const std::optional<std::string>& version) {
    if (!version) return std::nullopt;
    return filledOnce(workspaceText("Install Quenmar %@ and relaunch"), "%@", *version);
}

}  // namespace quenmar::toptabs
