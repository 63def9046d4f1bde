#pragma once
// The texts every tab view derives from a tab's summary: the countdown line, the volume number and its
// accessibility label, and the tooltip that gathers them. Pure: they read the summary only.
#include <optional>
#include <string>

#include "workspace/WorkspacePresentation.h"

namespace quenmar {

// "Unloads in 1:15", "Closes when the video or audio ends (0:42 left)"; nothing without a pending unload.
// A remaining time that is not a finite number counts as unknown.
std::optional<std::string> countdownText(const WorkspaceTabSummary& tab, bool closes);

// A share of 0...1 as a whole percentage ("35%", halves to even); nothing for a value that is no number.
std::optional<std::string> percentText(double fraction);

// The volume as a percentage, shown only while the volume control is open or the volume is between
// silent and full (a muted tab counts as 0); nothing for a volume that is not a finite number.
std::optional<std::string> volumeText(const WorkspaceTabSummary& tab);
// "Volume for <title>".
std::string volumeAccessibilityLabel(const std::string& title);

// Up to four lines: "Private tab", the countdown (the close wording only for a tab that is not pinned),
// the title when asked, the address. Empty lines are dropped.
std::string tabToolTip(const WorkspaceTabSummary& tab, bool closesAfterUnload, bool includesTitle);

// The width of the countdown bar: the share still to run, clamped to 0...1, of the width available.
double countdownBarWidth(std::optional<double> fraction, double availableWidth);

}  // namespace quenmar
