/*
 * Works out every rectangle of the preview from the layout and the size of the choice, without
 * drawing anything.
 */
#include "settings/SettingsTabLayoutPreview.h"

#include <algorithm>

namespace quenmar {

TabLayoutPreview tabLayoutPreview(BrowserTabLayout layout, double width, double height) {
    TabLayoutPreview preview;
    preview.frame = {2, 2, std::max(width - 4, 0.0), std::max(height - 4, 0.0)};
    preview.miniature = {16, 12, std::max(width - 32, 0.0), 64};
    const auto& m = preview.miniature;
    preview.chrome = layout == BrowserTabLayout::sidebar ? PreviewRect{m.x, m.y, m.width * 0.34, m.height} : PreviewRect{m.x, m.y, m.width, 20};
    for (int i = 0; i < 3; ++i) preview.dots[i] = {m.x + 6 + 5 * i, m.y + 7, 3, 3};
    const auto& c = preview.chrome;
    for (int i = 0; i < 3; ++i) {
        if (layout == BrowserTabLayout::sidebar) {
            preview.bars[i] = {c.x + 5, c.y + 19 + 13 * i, c.width - 10, 10};
        } else {
            // The 44 is 25 before the first bar, two gaps of 2 and 15 after the last. A choice 152
            // wide has a chrome of 120, so each bar is about 25.3 wide.
            const double w = std::max((c.width - 44) / 3, 0.0);
            preview.bars[i] = {c.x + 25 + i * (w + 2), c.y + 4, w, 12};
        }
    }
    preview.title = {10, 84, width - 20, 28};
    return preview;
}

}  // namespace quenmar
