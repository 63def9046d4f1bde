#pragma once
// Where the quick-open panel's two cards and their contents go for a window size and a row count.
// Frames use a y axis that grows upwards from the container's lower edge; flipped() turns one into
// toolkit coordinates.
#include "foundation/JsonConventions.h"

namespace quenmar {

struct QuickOpenLayout {
    Rect searchCard;
    Rect resultsCard;
    bool resultsHidden = false;
    // Inside the search card.
    Rect searchIcon;
    Rect searchField;
    Rect returnHint;
    // Inside the results card.
    Rect sectionLabel;
    Rect keyboardHint;
    Rect list;
    Rect emptyLabel;
};

QuickOpenLayout quickOpenLayout(double width, double height, std::size_t rowCount);

// The same rectangle measured from the top of a container of the given height.
inline Rect flipped(const Rect& rect, double containerHeight) {
    return Rect{rect.x, containerHeight - rect.y - rect.height, rect.width, rect.height};
}

inline constexpr double kQuickOpenRowHeight = 58;

// The cell of a row: the text width left by the markers shown at its right end.
double quickOpenCellTextWidth(double cellWidth, int visibleMarkers);

}  // namespace quenmar
