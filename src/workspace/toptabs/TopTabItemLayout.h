#pragma once
// Geometry of one tab in the top strip: which of its buttons show at its width, which go into its
// "Tab Actions" menu, where the icon, labels, volume slider and countdown bar sit, and how the labels
// fade out before the buttons. Coordinates have y growing upwards.
#include <optional>
#include <string>
#include <vector>

#include "base/BrowserShortcut.h"
#include "foundation/JsonConventions.h"
#include "workspace/WorkspacePresentation.h"
#include "workspace/sidebar/SidebarCellLayout.h"

namespace quenmar::toptabs {

inline constexpr double kCompactBelowWidth = 92;

// The small buttons of a tab, in the order they are offered everywhere; `close` only appears in the
// menu of a narrow tab.
enum class Accessory { camera, microphone, audio, pictureInPicture, close };

struct ItemState {
    double width = 0, height = 40;
    bool isPinned = false, isPrivate = false, isLoading = false;
    bool isDragPreview = false, isDragging = false, suspendsHover = false, hovering = false;
    bool hasBadge = false;
    bool isAdjustingVolume = false;
    bool hasVolumeControl = false;
    WorkspaceCaptureState camera = WorkspaceCaptureState::off;
    WorkspaceCaptureState microphone = WorkspaceCaptureState::off;
    bool showsAudio = false, showsPictureInPicture = false;
    std::optional<double> volumeTextWidth;  // measured volume percentage; nothing without one
    double widestVolumeTextWidth = 0;       // the percentage of full volume, used while adjusting
    std::optional<double> countdown;
    bool rightToLeft = false;
};

struct ItemLayout {
    bool compact = false;
    std::optional<Rect> title, detail, privateIndicator;  // nothing while hidden
    Rect closeFrame;
    bool closeShown = false;
    std::optional<Rect> badge;
    std::optional<Rect> camera, microphone, audio, pictureInPicture, actions;
    std::vector<Accessory> actionsMenu;  // what "Tab Actions" offers; empty: no menu
    double volumeWidth = 0;
    bool audioShowsText = false;  // the percentage before the speaker
    Rect icon;
    bool iconShown = false, spinnerShown = false;
    std::optional<Rect> volumeSlider;  // only while a volume control exists and the volume is adjusted
    bool volumeControlHidden = true;
    Rect countdownBar;
    sidebar::LabelFade titleFade, detailFade;
};

// Whether the item at this state leaves its title to its tooltip.
inline bool isCompactItem(bool isPinned, double width) { return isPinned || width < kCompactBelowWidth; }

ItemLayout layoutItem(const ItemState& state);

// The accessories a summary asks for, in order: capture states, audio, picture in picture.
std::vector<Accessory> visibleAccessories(const ItemState& state);

// The image the actions button shows for its menu: a live capture first, then the first capture or
// audio entry; nothing means the plain "more" symbol.
std::optional<Accessory> actionsButtonStandIn(const std::vector<Accessory>& menu, WorkspaceCaptureState camera,
                                              WorkspaceCaptureState microphone);
// "Tab Actions" followed by the entries' labels, one a line.
std::string actionsButtonTooltip(const std::vector<std::string>& labels);

// The digit of a tab's Ctrl+digit badge: only a binding of Ctrl alone with a single digit key counts.
std::optional<int> tabShortcutNumber(const std::optional<BrowserShortcut>& binding);

// The entries a tab's context menu adds after the shared tab menu: the visible accessories without the
// audio (the shared menu mutes) and without picture in picture when the shared menu already has it.
std::vector<Accessory> contextMenuExtras(const std::vector<Accessory>& visible, bool baseHasPictureInPicture);

}  // namespace quenmar::toptabs
