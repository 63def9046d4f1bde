/*
 * Keeps at most one eased slide per tab id and computes from it where the tab shows at a given
 * time. slide() starts or replaces an entry, shownX() only reads, and prune() removes the finished
 * ones.
 */
#include "workspace/toptabs/TopTabReorderSlides.h"

#include "web/DownloadFlight.h"

namespace quenmar::toptabs {

double ReorderSlides::shownX(const std::string& id, double target, double now) const {
    const auto it = slides_.find(id);
    // A slide towards a place the item no longer has is over: it stands where it belongs.
    if (it == slides_.end() || it->second.to != target) return target;
    const auto& s = it->second;
    // A slide from 100 to 200 that began at 5.00 is half done at 5.06.
    const double fraction = (now - s.start) / kReorderSlideSeconds;
    if (fraction >= 1) return target;
    return s.from + (s.to - s.from) * DownloadFlightPath::easeInEaseOut(fraction);
}

void ReorderSlides::slide(const std::string& id, double shownNow, double target, double now) {
    if (shownNow == target)
        slides_.erase(id);
    else
        slides_[id] = Slide{shownNow, target, now};
}

bool ReorderSlides::prune(double now) {
    for (auto it = slides_.begin(); it != slides_.end();) {
        if (now - it->second.start >= kReorderSlideSeconds)
            it = slides_.erase(it);
        else
            ++it;
    }
    return !slides_.empty();
}

}  // namespace quenmar::toptabs
