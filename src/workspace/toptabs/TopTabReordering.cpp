/*
 * Runs one tab drag on a snapshot of the strip taken by begin(). Each move() clamps the preview,
 * finds the nearest slot and rebuilds the order from the original one, so moves don't add up.
 * placements() lays out that order for display, and finish() turns it into a target index. The two
 * survives checks compare a new presentation or layout with the snapshot.
 */
#include "workspace/toptabs/TopTabReordering.h"

#include <algorithm>
#include <cmath>

namespace quenmar::toptabs {
namespace {

double midX(const Rect& r) { return r.x + r.width / 2; }

int indexOf(const std::vector<std::string>& ids, const std::string& id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

}  // namespace

std::optional<TabReorder> TabReorder::begin(const ReorderStart& start) {
    if (indexOf(start.order, start.id) < 0) return std::nullopt;
    const int visible = indexOf(start.visibleTabIDs, start.id);
    if (visible < 0 || static_cast<size_t>(visible) >= start.itemFrames.size()) return std::nullopt;
    const auto& dragged = start.itemFrames[static_cast<size_t>(visible)];
    if (!dragged || dragged->width <= 0) return std::nullopt;

    TabReorder drag;
    for (size_t i = 0; i < start.visibleTabIDs.size() && i < start.itemFrames.size(); ++i)
        if (start.itemFrames[i]) drag.slots_.push_back(*start.itemFrames[i]);
    // A frame without a value was skipped above, which would shift the later slots. The other
    // methods pair slots_[i] with visibleIndices_[i], so a short list refuses the drag.
    if (drag.slots_.empty() || drag.slots_.size() < start.visibleTabIDs.size()) return std::nullopt;

    drag.id_ = start.id;
    drag.originalOrder_ = start.order;
    drag.selectedID_ = start.selectedID;
    drag.visibleIndices_ = start.visibleIndices;
    // Keeps the grabbed spot under the pointer: pressed at 130 on a tab at 100, the preview stays
    // 30 to the left of the pointer.
    drag.pointerOffset_ = start.pointerX - dragged->x;
    drag.preview_ = *dragged;
    drag.order_ = start.order;
    return drag;
}

bool TabReorder::move(double pointerX, const std::vector<WorkspaceTabSummary>& currentTabs) {
    if (slots_.empty()) return false;
    int pinnedCount = 0;
    while (pinnedCount < static_cast<int>(currentTabs.size()) && currentTabs[static_cast<size_t>(pinnedCount)].isPinned) ++pinnedCount;
    const int from = indexOf(originalOrder_, id_);
    // The dragged tab's group follows from its starting index and the leading pinned run of the
    // current tabs.
    const bool draggedPinned = from >= 0 && from < pinnedCount;

    std::vector<size_t> candidates;
    for (size_t i = 0; i < visibleIndices_.size() && i < slots_.size(); ++i) {
        // Only slots of the same group are candidates, so a pinned tab can't land among ordinary
        // ones or the reverse.
        const bool pinned = visibleIndices_[i] < pinnedCount;
        if (pinned == draggedPinned) candidates.push_back(i);
    }
    if (candidates.empty()) return false;

    const double low = slots_[candidates.front()].x;
    const double high = slots_[candidates.back()].x + slots_[candidates.back()].width;
    // The preview stays between the group's outer edges. If the group is narrower than the
    // preview, the right edge wins.
    preview_.x = std::min(std::max(pointerX - pointerOffset_, low), high - preview_.width);

    // With slots of width 100 at 0, 100 and 200 and the preview at 145, its middle is 195 and the
    // slot middles are 50, 150 and 250, so the second slot wins. On a tie the earlier slot stays.
    size_t best = candidates.front();
    for (size_t c : candidates)
        if (std::abs(midX(slots_[c]) - midX(preview_)) < std::abs(midX(slots_[best]) - midX(preview_))) best = c;

    std::vector<std::string> order = originalOrder_;
    order.erase(std::remove(order.begin(), order.end(), id_), order.end());
    // The index applies after the tab has been taken out: A in A B C D with target 2 gives B C A
    // D. The upper bound is the append position.
    const int target = std::clamp(visibleIndices_[best], 0, static_cast<int>(order.size()));
    order.insert(order.begin() + target, id_);
    // The preview may have moved even when this returns false.
    if (order == order_) return false;
    order_ = std::move(order);
    return true;
}

std::vector<TabReorder::Placement> TabReorder::placements() const {
    std::vector<Placement> out;
    if (slots_.empty()) return out;
    // Frames are packed again from the first slot because widths travel with their tabs. If A is
    // 60 wide and B 44, starting at x 10, the order B A puts B at 10 and A at 54.
    double x = slots_.front().x;
    for (size_t k = 0; k < visibleIndices_.size(); ++k) {
        const int index = visibleIndices_[k];
        if (index < 0 || static_cast<size_t>(index) >= order_.size()) continue;
        // A tab keeps the width of the slot it started in.
        const int started = indexOf(originalOrder_, order_[static_cast<size_t>(index)]);
        double width = 0;
        for (size_t j = 0; j < visibleIndices_.size() && j < slots_.size(); ++j)
            if (visibleIndices_[j] == started) width = slots_[j].width;
        out.push_back({order_[static_cast<size_t>(index)], {x, slots_.front().y, width, slots_.front().height}});
        x += width;
    }
    return out;
}

std::vector<TabReorder::Placement> TabReorder::originalPlacements() const {
    std::vector<Placement> out;
    for (size_t k = 0; k < visibleIndices_.size() && k < slots_.size(); ++k) {
        const int index = visibleIndices_[k];
        if (index >= 0 && static_cast<size_t>(index) < originalOrder_.size())
            out.push_back({originalOrder_[static_cast<size_t>(index)], slots_[k]});
    }
    return out;
}

std::optional<TabReorder::Move> TabReorder::finish(bool commit, const std::vector<std::string>& currentOrder) const {
    // The target index counts in the starting order, so a strip whose ids changed meanwhile gets
    // no move.
    if (!commit || currentOrder != originalOrder_) return std::nullopt;
    const int from = indexOf(originalOrder_, id_);
    const int to = indexOf(order_, id_);
    if (from < 0 || to < 0 || from == to) return std::nullopt;
    return Move{id_, to};
}

bool TabReorder::survivesPresentation(const std::vector<std::string>& ids, const std::string& selectedID) const {
    return ids == originalOrder_ && selectedID == selectedID_;
}

bool TabReorder::survivesLayout(const std::vector<Rect>& tabFrames, const std::vector<int>& visibleIndices) const {
    // Snapping and placements rest on the recorded slots, so a different layout would put them out
    // of step with the strip.
    return tabFrames == slots_ && visibleIndices == visibleIndices_;
}

}  // namespace quenmar::toptabs
