#pragma once
// The downloads button's two looks: a circled arrow while nothing downloads, and a small bold arrow inside
// a progress ring while something does.
#include <optional>
#include <string>

#include "foundation/JsonConventions.h"

namespace quenmar::sidebar {

struct DownloadSymbol {
    std::string symbol;
    int pointSize = 13;
    bool bold = false;
};
// Active while a progress is known.
DownloadSymbol downloadSymbol(bool active);

// The ring, y upwards in the button's bounds: a faint track and, above 0, an arc from the top clockwise.
struct DownloadRing {
    Rect rect;           // the track's square
    double radius = 0;
    double lineWidth = 1.5;
    double trackAlpha = 0.25;
    double fraction = 0;  // clamped to 0...1
    bool drawsArc = false;
    double startDegrees = 90, endDegrees = 90;  // counter-clockwise from the x axis, the arc runs clockwise
};
// Nothing without a progress.
std::optional<DownloadRing> downloadRing(std::optional<double> progress, double width, double height);

}  // namespace quenmar::sidebar
