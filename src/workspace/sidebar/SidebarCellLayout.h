#pragma once
// Geometry of a sidebar row: the cell's icon, labels, trailing accessories and label fades, the row's
// rounded background, and the fade bands of a section's scroll view. Coordinates have y growing upwards.
#include <array>
#include <optional>
#include <string>

#include "foundation/JsonConventions.h"
#include "workspace/WorkspacePresentation.h"

namespace quenmar::sidebar {

// The flags that decide which accessories of a cell show.
struct CellState {
    bool canClose = false;
    bool canPin = false;
    bool isPinned = false;
    bool isHovered = false;
    bool isAdjustingVolume = false;
    bool showsAudio = false;
    bool showsPictureInPicture = false;
    WorkspaceCaptureState camera = WorkspaceCaptureState::off;
    WorkspaceCaptureState microphone = WorkspaceCaptureState::off;
};

struct AccessoryVisibility {
    bool close = false, pin = false, audio = false, pictureInPicture = false, camera = false, microphone = false;
};
AccessoryVisibility accessoryVisibility(const CellState& state);

struct CellLayoutInput {
    double width = 0, height = 0;
    bool isHistory = false;       // compact row: pinned sites and history
    bool isHistoryChild = false;  // a visit under a domain row
    AccessoryVisibility visible;
    bool badgeVisible = false;
    bool disclosureVisible = false;
    bool privateIndicatorVisible = false;
    bool isAdjustingVolume = false;
    bool hasVolumeText = false;
    double volumeTextWidth = 0;  // measured percentage (the widest one while adjusting)
    std::optional<double> countdown;
    bool rightToLeft = false;
};

// A label's fade: fully visible up to `start`, invisible from `end` (fractions of its width).
struct LabelFade {
    bool masked = false;
    double start = 0, end = 1;
};

struct CellLayout {
    Rect symbol, name, detail, privateIndicator, countdown;
    Rect badge, close, pin, camera, microphone, audio, pictureInPicture, disclosure;
    std::optional<Rect> volumeControl;
    bool audioShowsText = false;  // percentage before the speaker
    LabelFade nameFade, detailFade;
};

CellLayout layoutCell(const CellLayoutInput& input);

// The rounded area that selection, hover and the private capsule occupy.
Rect rowBackgroundRect(const Rect& bounds, bool isBrowserTab);

enum class RowFill { none, privateSelected, privateUnselected, sidebarSelection, tabHover, tabActive };
struct RowLook {
    bool isSelected = false, isBrowserTab = false, isPrivate = false, isHovered = false;
};
RowFill rowFillColor(const RowLook& look);
// What a row paints: its fill while selected, private, or a hovered browser tab; nothing otherwise.
RowFill rowPaintedFill(const RowLook& look);
// A private tab's row is dark whatever the window's appearance.
inline bool rowIsDark(const RowLook& look) { return look.isPrivate; }

// A section's fade under the floating toolbar and search bar: six stops, positions above the bottom edge.
struct FadeStop {
    double position = 0;
    double alpha = 1;
    double location = 0;  // position / height, clamped to 0...1
};
std::optional<std::array<FadeStop, 6>> fadeStops(double height, bool fadesUnderToolbar, bool fadesUnderSearch);
// Whether a click at the given distances from the section's edges passes through to the floating controls.
bool passesThroughToControls(double fromTop, double fromBottom, bool fadesUnderToolbar, bool fadesUnderSearch);

}  // namespace quenmar::sidebar
