#pragma once
// The miniature window a tab-layout choice draws: its rectangles for a choice of a given size (top-left
// origin, in points).
#include <array>

#include "base/BrowserSettings.h"

namespace quenmar {

struct PreviewRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PreviewRect&) const = default;
};

struct TabLayoutPreview {
    PreviewRect frame;       // the choice's outline, radius 10
    PreviewRect miniature;   // the window, radius 6
    PreviewRect chrome;      // the tab area inside it
    std::array<PreviewRect, 3> dots;
    std::array<PreviewRect, 3> bars;  // radius 3; the first is the selected tab
    PreviewRect title;
};

TabLayoutPreview tabLayoutPreview(BrowserTabLayout layout, double width, double height);

}  // namespace quenmar
