#pragma once
// What a sidebar row shows for each kind of row: an open tab, a pinned site without an open tab, one
// history visit and a history domain group. The cell applies it as a whole, so a reused cell carries
// nothing over from its previous row.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Url.h"
#include "workspace/WorkspacePresentation.h"
#include "workspace/sidebar/SidebarCellLayout.h"

namespace quenmar::sidebar {

// One visit of the history as the sidebar lists it.
struct WorkspaceRecentSummary {
    Url url;
    std::string title;
    WorkspaceImage favicon;
    std::string detail;  // the host, or the address text without one
    std::optional<Date> lastVisitedAt;
};

struct ButtonLook {
    std::string symbol;       // icon name of the symbol set
    std::string description;  // the image's accessible description
    std::string label;        // accessible label and tooltip
    bool operator==(const ButtonLook&) const = default;
};

struct RowContent {
    std::string key;
    bool canClose = true, canPin = false, isHistory = false, isHistoryChild = false, showsDisclosure = false;
    bool isPinned = false;
    std::string closeMenuTitle;
    std::string name, detail, tooltip;
    std::string nameHelp;  // accessible help of the first line ("Private tab")
    bool nameDimmed = false;
    bool privateIndicator = false;
    std::string closeLabel;
    ButtonLook pin, audio, pictureInPicture, camera, microphone;
    bool showsAudio = false, isMuted = false, isAdjustingVolume = false, showsPictureInPicture = false;
    std::optional<std::string> volumeText;
    WorkspaceCaptureState cameraState = WorkspaceCaptureState::off;
    WorkspaceCaptureState microphoneState = WorkspaceCaptureState::off;
    WorkspaceImage favicon;
    bool isLoading = false;
    bool isUnloaded = false, hasTimer = false, isPlayingSound = false;
    std::optional<double> mediaRemaining;
    std::optional<double> countdown;
    double volume = 1;
    bool operator==(const RowContent&) const = default;
};

// closesAfterUnload: a timer closes the tab rather than unloading it (the tooltip says which).
RowContent tabRowContent(const WorkspaceTabSummary& tab, bool closesAfterUnload = false);
RowContent pinRowContent(const WorkspacePinSummary& pin, const std::optional<std::string>& detail);
RowContent visitRowContent(const WorkspaceRecentSummary& visit);
RowContent domainRowContent(const std::string& domain, const std::vector<WorkspaceRecentSummary>& visits);

// The cell's flags as far as they decide its accessories.
CellState cellState(const RowContent& content, bool isHovered);

// The path, decoded query and fragment of an address, "/" for a bare site.
std::string displayPath(const Url& url);
// The digit of a Ctrl+digit shortcut badge; nothing (hidden) outside 0...9.
std::optional<std::string> shortcutBadgeText(std::optional<int> number);
// "Ctrl+3": the badge's accessible label.
std::string shortcutBadgeLabel(const std::string& digit);
// The speaker symbol while the volume is shown live: muted at 0, one wave below full.
ButtonLook liveVolumeLook(double value);

}  // namespace quenmar::sidebar
