/*
 * Decides when a sidebar drag may start, what its payload means and where the drop lands. The gap
 * from dropGapRow is counted with the dragged row still in the list, the form dropTargetIndex
 * expects.
 */
#include "workspace/sidebar/SidebarDragRules.h"

#include <algorithm>

#include "foundation/JsonConventions.h"
#include "workspace/sidebar/SidebarSearch.h"

namespace quenmar::sidebar {

const std::string& dragPayloadType(DragKind kind) {
    static const std::string tab = "org.quenmar.Quenmar.sidebar-tab", pin = "org.quenmar.Quenmar.sidebar-pin";
    return kind == DragKind::tab ? tab : pin;
}

bool canStartDrag(std::string_view searchFieldText) { return trimmedSearchText(searchFieldText).empty(); }

std::optional<std::string> draggedID(std::string_view payload) { return canonicalUuid(std::string(payload)); }

int dropGapRow(int row, double fractionFromTop) { return fractionFromTop >= 0.75 ? row + 1 : row; }

std::optional<int> dropTargetIndex(const std::vector<std::string>& ids, const std::string& draggedID, int gapRow) {
    const auto it = std::find(ids.begin(), ids.end(), draggedID);
    if (it == ids.end()) return std::nullopt;
    const int source = int(it - ids.begin());
    // Taking the row out shifts later gaps up by one: the first row dropped into gap 3 ends at
    // index 2.
    const int target = source < gapRow ? gapRow - 1 : gapRow;
    if (target == source) return std::nullopt;
    return target;
}

}  // namespace quenmar::sidebar
