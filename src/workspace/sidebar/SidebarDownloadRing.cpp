#include "workspace/sidebar/SidebarDownloadRing.h"

#include <algorithm>

namespace quenmar::sidebar {

DownloadSymbol downloadSymbol(bool active) {
    if (active) return {"arrow.down", 7, true};
    return {"arrow.down.circle", 13, false};
}

std::optional<DownloadRing> downloadRing(std::optional<double> progress, double width, double height) {
    if (!progress) return std::nullopt;
    DownloadRing ring;
    ring.fraction = std::clamp(*progress, 0.0, 1.0);
    // A 15-point square about the middle, inset by half the line width.
    ring.rect = {width / 2 - 7.5 + 0.75, height / 2 - 7.5 + 0.75, 13.5, 13.5};
    ring.radius = ring.rect.width / 2;
    ring.drawsArc = ring.fraction > 0;
    ring.endDegrees = 90 - 360 * ring.fraction;
    return ring;
}

}  // namespace quenmar::sidebar
