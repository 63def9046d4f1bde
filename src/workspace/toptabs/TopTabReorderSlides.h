#pragma once
// While a tab is dragged, the neighbours whose places change slide there instead of jumping. Times are
// seconds on one monotonic clock.
#include <map>
#include <string>

namespace quenmar::toptabs {

inline constexpr double kReorderSlideSeconds = 0.12;

class ReorderSlides {
public:
    // Where an item whose place is `target` shows at `now`: on its way there while it slides, else there.
    double shownX(const std::string& id, double target, double now) const;
    // The item's place became `target` while it showed at `shownNow`: it slides from there.
    void slide(const std::string& id, double shownNow, double target, double now);
    // Forgets the slides that have arrived; true while any is still under way.
    bool prune(double now);
    void clear() { slides_.clear(); }

private:
    struct Slide {
        double from = 0, to = 0, start = 0;
    };
    std::map<std::string, Slide> slides_;
};

}  // namespace quenmar::toptabs
