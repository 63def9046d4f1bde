#pragma once
// A tab dragged along the strip: the floating copy follows the pointer within its own group (pinned or
// ordinary), snaps to the nearest slot, and the order a drop would give is kept as the drag goes.
#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonConventions.h"
#include "workspace/WorkspacePresentation.h"

namespace quenmar::toptabs {

struct ReorderStart {
    std::string id;
    std::vector<std::string> order;  // all tab ids of the strip, in order
    std::string selectedID;
    std::vector<int> visibleIndices;
    std::vector<std::string> visibleTabIDs;
    std::vector<std::optional<Rect>> itemFrames;  // one per visible id; nothing where no item exists
    double pointerX = 0;
};

class TabReorder {
public:
    // Nothing when the tab is unknown, not visible, has no item or no width, or a slot is missing.
    static std::optional<TabReorder> begin(const ReorderStart& start);

    // Moves the floating copy for the pointer; true when the order a drop would give changed.
    bool move(double pointerX, const std::vector<WorkspaceTabSummary>& currentTabs);

    // Where each visible item stands now: ids in the visible positions of the start, with their frames.
    struct Placement {
        std::string id;
        Rect frame;
    };
    std::vector<Placement> placements() const;
    // Where each visible item stood when the drag started.
    std::vector<Placement> originalPlacements() const;

    struct Move {
        std::string id;
        int toIndex = 0;  // among all tabs, pinned included
        bool operator==(const Move&) const = default;
    };
    // The move a drop now would make: nothing when cancelled, when the strip's tabs changed meanwhile, or
    // when the tab lands where it started.
    std::optional<Move> finish(bool commit, const std::vector<std::string>& currentOrder) const;

    // A presentation keeps the drag only with the same ids in order and the same selection.
    bool survivesPresentation(const std::vector<std::string>& ids, const std::string& selectedID) const;
    // A layout pass keeps it only with the same slots and visible indices.
    bool survivesLayout(const std::vector<Rect>& tabFrames, const std::vector<int>& visibleIndices) const;

    const std::string& id() const { return id_; }
    const Rect& previewFrame() const { return preview_; }
    const std::vector<std::string>& order() const { return order_; }
    const std::vector<Rect>& slots() const { return slots_; }

private:
    std::string id_;
    std::vector<std::string> originalOrder_;
    std::string selectedID_;
    std::vector<int> visibleIndices_;
    std::vector<Rect> slots_;
    double pointerOffset_ = 0;
    Rect preview_;
    std::vector<std::string> order_;
};

}  // namespace quenmar::toptabs
