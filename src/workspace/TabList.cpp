/*
 * Turns one list change into a short text whose leading sign, or its absence for a move, tells the
 * kind.
 */
#include "workspace/TabList.h"

namespace quenmar {

std::string describe(const TabListChange& change) {
    switch (change.kind) {
    case TabListChange::Kind::inserted: return "+" + change.id + "@" + std::to_string(change.index);
    case TabListChange::Kind::removed: return "-" + change.id + "@" + std::to_string(change.index);
    case TabListChange::Kind::moved: return change.id + " " + std::to_string(change.from) + ">" + std::to_string(change.index);
    case TabListChange::Kind::selection: return "*" + change.id;
    case TabListChange::Kind::updated: return "~" + change.id;
    }
    // Reached only when kind holds a value outside the enumerators.
    return "?";
}

}  // namespace quenmar
