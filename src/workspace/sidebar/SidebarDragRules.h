#pragma once
// Reordering sidebar rows by dragging: the private payload types, when a drag may start and where a
// dropped row ends up.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmar::sidebar {

enum class DragKind { tab, pin };

// The bundle identifier followed by ".sidebar-tab" or ".sidebar-pin".
const std::string& dragPayloadType(DragKind kind);
// Rows are not dragged while the search text holds anything but blanks.
bool canStartDrag(std::string_view searchFieldText);
// The dragged row's id read from the payload: an upper-case UUID, nothing for anything else.
std::optional<std::string> draggedID(std::string_view payload);
// The index the dragged row is to have once moved, dropped into the gap above `gapRow` (the row count
// for the end); nothing when it is not listed or would not move.
// The gap a pointer over a row proposes: a drop onto the row counts as a drop above it, the lowest quarter
// of the row proposes the gap below it.
int dropGapRow(int row, double fractionFromTop);
std::optional<int> dropTargetIndex(const std::vector<std::string>& ids, const std::string& draggedID, int gapRow);

}  // namespace quenmar::sidebar
