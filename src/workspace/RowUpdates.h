#pragma once
// Turns a list of rows keyed by id into the next one with few row changes: rows of ids gone are removed,
// rows of new ids are made, and of the rows that stay only those out of order are made again (the fewest
// such). A list view applies the steps in order; opening or closing a tab touches one row, not every one.
#include <cstddef>
#include <string>
#include <vector>

namespace quenmar {

struct RowUpdate {
    enum class Kind { remove, insert };
    Kind kind;
    std::string id;
    std::size_t index = 0;  // insert: the row's place once the step is done
};

std::vector<RowUpdate> planRowUpdates(const std::vector<std::string>& shown, const std::vector<std::string>& next);

}  // namespace quenmar
