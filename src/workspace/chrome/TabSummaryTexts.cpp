/*
 * Builds the display strings for a tab from its summary, leaving out what is unknown. Numbers are
 * checked for being finite before they are formatted, and filled then puts them into a pattern.
 * tabToolTip builds on countdownText, and volumeText on percentText.
 */
#include "workspace/chrome/TabSummaryTexts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Localization.h"
#include "web/TabSchedules.h"

namespace quenmar {
namespace {


std::string filled(const std::string& format, const std::string& value) {
    std::string text = format;
    // Only the first placeholder is replaced and the inserted value is not searched, so a title
    // that contains "%@" stays intact. A pattern without a placeholder is returned as it is.
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

std::optional<double> finite(const std::optional<double>& value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> countdownText(const WorkspaceTabSummary& tab, bool closes) {
    if (!tab.hasUnloadTimer) return std::nullopt;
    // The sources are tried in order: the unload time, then the media time, then a sentence
    // without a time. A time that formatRemainingTime gives no text for also falls through to the
    // next. An overdue unload counts as 0.
    if (const auto remaining = finite(tab.unloadRemaining)) {
        if (auto time = formatRemainingTime(std::max(*remaining, 0.0)))
            return filled(closes ? workspaceText("Closes in %@") : workspaceText("Unloads in %@"), *time);
    }
    if (const auto media = finite(tab.mediaRemaining)) {
        if (auto time = formatRemainingTime(*media))
            return filled(closes ? workspaceText("Closes when the video or audio ends (%@ left)") : workspaceText("Unloads when the video or audio ends (%@ left)"),
                          *time);
    }
    return closes ? workspaceText("Closes when the video or audio ends") : workspaceText("Unloads when the video or audio ends");
}

std::optional<std::string> percentText(double fraction) {
    if (!std::isfinite(fraction)) return std::nullopt;
    // 0.125 gives 12.5 and so 12, while 0.375 gives 37.5 and so 38. The cast alone would just cut
    // off the fraction.
    const double percent = std::nearbyint(fraction * 100);  // the default rounding mode rounds halves to even
    return filled(workspaceText("%@%"), std::to_string(static_cast<long long>(percent)));
}

std::optional<std::string> volumeText(const WorkspaceTabSummary& tab) {
    // Muting is applied before the finite test, so a muted tab yields 0 even if its stored volume
    // is NaN.
    const double v = tab.isMuted ? 0 : tab.volume;
    if (!std::isfinite(v)) return std::nullopt;
    // Silent and full volume need no number unless the user is adjusting it.
    if (!tab.isAdjustingVolume && !(v > 0 && v < 1)) return std::nullopt;
    return percentText(v);
}

std::string volumeAccessibilityLabel(const std::string& title) { return filled(workspaceText("Volume for %@"), title); }

std::string tabToolTip(const WorkspaceTabSummary& tab, bool closesAfterUnload, bool includesTitle) {
    std::vector<std::string> lines;
    if (tab.isPrivate) lines.push_back(workspaceText("Private tab"));
    // A pinned tab gets the unload wording even when closesAfterUnload is set.
    if (auto countdown = countdownText(tab, closesAfterUnload && !tab.isPinned)) lines.push_back(*countdown);
    if (includesTitle) lines.push_back(tab.title);
    lines.push_back(tab.detail);
    std::string text;
    for (const auto& line : lines) {
        // Skipping here, before the line break is added, keeps an empty title or detail from
        // leaving a blank line.
        if (line.empty()) continue;
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

double countdownBarWidth(std::optional<double> fraction, double availableWidth) {
    // The negated comparison also catches a NaN width, which a plain test for 0 or less would let
    // through.
    if (!fraction || !std::isfinite(*fraction) || !(availableWidth > 0)) return 0;
    return std::clamp(*fraction, 0.0, 1.0) * availableWidth;
}

}  // namespace quenmar
