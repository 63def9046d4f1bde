#include "workspace/RowUpdates.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quenmar {

namespace {

// Positions (in `order`) of a longest increasing run of values: the kept rows that need not move.
std::vector<bool> longestIncreasing(const std::vector<std::size_t>& order) {
    std::vector<std::size_t> tails, tailAt, previous(order.size(), SIZE_MAX);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), order[i]) - tails.begin();
        if (static_cast<std::size_t>(at) == tails.size()) {
            tails.push_back(order[i]);
            tailAt.push_back(i);
        } else {
            tails[at] = order[i];
            tailAt[at] = i;
        }
        if (at > 0) previous[i] = tailAt[at - 1];
    }
    std::vector<bool> stays(order.size(), false);
    for (auto i = tailAt.empty() ? SIZE_MAX : tailAt.back(); i != SIZE_MAX; i = previous[i]) stays[i] = true;
    return stays;
}

}  // namespace

std::vector<RowUpdate> planRowUpdates(const std::vector<std::string>& shown, const std::vector<std::string>& next) {
    std::unordered_map<std::string, std::size_t> nextIndex;
    for (std::size_t i = 0; i < next.size(); ++i) nextIndex.emplace(next[i], i);
    std::vector<std::string> kept;
    std::vector<std::size_t> targets;
    for (const auto& id : shown) {
        const auto found = nextIndex.find(id);
        if (found == nextIndex.end()) continue;
        kept.push_back(id);
        targets.push_back(found->second);
    }
    // Kept rows on the longest run already in the next order stay; the others are made again in place.
    const auto stays = longestIncreasing(targets);
    std::unordered_set<std::string> settled;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (stays[i]) settled.insert(kept[i]);
    std::vector<RowUpdate> steps;
    for (const auto& id : shown)
        if (!settled.count(id)) steps.push_back({RowUpdate::Kind::remove, id, 0});
    // What is left is in the next order; from the top down each row missing at i is put there.
    for (std::size_t i = 0; i < next.size(); ++i)
        if (!settled.count(next[i])) steps.push_back({RowUpdate::Kind::insert, next[i], i});
    return steps;
}

}  // namespace quenmar
