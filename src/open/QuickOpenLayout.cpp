/*
 * Works out the panel's frames from the window size and row count alone: the search card hangs
 * from the top edge, and the results card gets the height left below it.
 */
#include "open/QuickOpenLayout.h"

#include <algorithm>

namespace quenmar {

QuickOpenLayout quickOpenLayout(double W, double H, std::size_t rowCount) {
    QuickOpenLayout layout;
    const double m = W < 360 ? 12 : 24;
    const double w = std::max(0.0, std::min(620.0, W - 2 * m));
    const double s = H < 300 ? 52 : 60;
    const double g = std::min(96.0, std::max(0.17 * H, m));
    // Zero rows still count as one, which leaves height for the empty label.
    const double k = static_cast<double>(std::clamp<std::size_t>(rowCount, 1, 6));
    // The list's height below takes the same 66 off again, so an unsqueezed card fits exactly k
    // rows; change both together.
    const double wanted = 66 + kQuickOpenRowHeight * k;
    const double r = std::max(0.0, std::min(wanted, H - g - s - 10 - m));
    const double x = (W - w) / 2;
    layout.searchCard = Rect{x, H - g - s, w, s};
    layout.resultsCard = Rect{x, H - g - s - 10 - r, w, r};
    // With W 800 and H 200, r is 200 - 34 - 52 - 10 - 24 = 80, so hidden.
    layout.resultsHidden = r < 90;
    layout.searchIcon = Rect{23, (s - 26) / 2, 26, 26};
    layout.searchField = Rect{62, (s - 30) / 2, std::max(0.0, w - 111), 30};
    layout.returnHint = Rect{w - s / 2 - 15, s / 2 - 15, 30, 30};
    const double inner = std::max(0.0, w - 44);
    layout.sectionLabel = Rect{22, r - 29, inner, 16};
    layout.keyboardHint = Rect{22, 10, inner, 14};
    layout.list = Rect{8, 32, std::max(0.0, w - 16), std::max(0.0, r - 66)};
    layout.emptyLabel = Rect{24, 39, std::max(0.0, w - 48), std::max(0.0, r - 78)};
    return layout;
}

double quickOpenCellTextWidth(double cellWidth, int visibleMarkers) { return std::max(0.0, cellWidth - 78 - 24.0 * visibleMarkers); }

}  // namespace quenmar
