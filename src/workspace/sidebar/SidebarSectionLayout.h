#pragma once
// Where the sidebar panel puts its floating toolbar, its four sections, their headings and the search row.
// Frames are in the panel's coordinates with y growing upwards (y = 0 is the bottom edge).
#include "foundation/JsonConventions.h"

namespace quenmar::sidebar {

inline constexpr double kToolbarBand = 52;
inline constexpr double kSearchArea = 88;
inline constexpr double kSearchInset = 56;
inline constexpr double kSavedRowHeight = 30;
inline constexpr double kHeadingBlock = 32;
inline constexpr double kHistoryShareCap = 160;

struct SectionCounts {
    double tabRowHeight = 40;
    double pinRowHeight = 44;
    double historyRowHeight = 44;
    int tabs = 0;
    int pins = 0;
    bool anyPinHasOpenTab = false;
    int savedRoots = 0;
    int savedRows = 0;
    bool isSearching = false;
    int historyRows = 0;
};

struct ToolbarInput {
    Rect windowButtons;  // the window buttons' frame in the panel
    bool updateVisible = false;
    bool downloadsVisible = false;
};

struct ToolbarFrames {
    Rect sidebarToggle, newTab, update, downloads, back, forward;
};

// One scrolling section: its frame, its content insets and which floating control it runs under.
struct ListSection {
    bool shown = false;
    Rect frame;
    double insetTop = 0;
    double insetBottom = 0;
    bool fadesUnderToolbar = false;
    bool fadesUnderSearch = false;
};

struct SectionLayout {
    ToolbarFrames toolbar;
    ListSection pinned, tabs, saved, history;
    bool savedHeadingShown = false;
    Rect savedHeading, newFolderButton;
    bool historyHeadingShown = false;
    Rect historyHeading, clearButton;
    Rect searchBar, extensionsButton;
};

ToolbarFrames layoutToolbar(double width, const ToolbarInput& input);

// The whole pass. `clearIntrinsicWidth` is the natural width of the Clear menu button.
SectionLayout layoutSections(double width, double height, const ToolbarInput& toolbar, const SectionCounts& counts,
                             double clearIntrinsicWidth);

// The full-width strip under a heading that shows the heading's button while the pointer is over it.
Rect headingStrip(const Rect& heading, double panelWidth);
bool rectContains(const Rect& rect, double x, double y);

// Which heading button shows for a pointer at (x, y) in the panel (none when the pointer is outside).
struct HeadingHover {
    bool overHistory = false;
    bool overSaved = false;
    bool clearButtonShown = false;
    bool newFolderShown = false;
};
struct HeadingHoverInput {
    Rect historyHeading, savedHeading;
    bool historyHeadingShown = false;
    bool savedHeadingShown = false;
    bool isSearching = false;
    double panelWidth = 0;
};
HeadingHover headingHover(const HeadingHoverInput& input, bool pointerInside, double x, double y);

// The band along the top of the panel that acts like a title bar.
inline constexpr double kTitleBand = 44;
bool isInTitleBand(double panelHeight, double yUp);

}  // namespace quenmar::sidebar
