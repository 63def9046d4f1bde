#pragma once
// What the history window shows, without the window: the visits of the last reload, the rows for the
// search text, the rows to select after a reload or a deletion, and the texts of the empty list.
#include <optional>
#include <string>
#include <vector>

#include "open/HistoryList.h"

namespace quenmar {

class HistoryWindowModel {
public:
    struct Applied {
        std::vector<std::size_t> selection;  // row indexes, ascending
        std::string emptyText;
        bool emptyLabelHidden = true;
        bool clearEnabled = false;
    };

    // A fresh read of the history. A page noted by a deletion is selected when none of the selected
    // pages is listed any more; the note is used up by this reload, whenever the change arrives.
    Applied reload(const std::vector<QMItemRef>& items, Date now, const std::string& query, const std::vector<Url>& selected);
    // Rows for the search text over the visits of the last reload.
    Applied applyRows(const std::string& query, Date now, const std::vector<Url>& selected);
    // Notes the page to select once the deleted pages are gone.
    void noteDeletion(const std::vector<Url>& deleted);
    const std::optional<Url>& selectionAfterDeletion() const { return selectionAfterDeletion_; }

    const std::vector<HistoryVisitRef>& visits() const { return visits_; }
    const std::vector<HistoryRow>& rows() const { return rows_; }
    // The pages of the given rows that are visits, in row order.
    std::vector<Url> urls(const std::vector<std::size_t>& rowIndexes) const;
    // The first visit row, for moving from the search field into the list.
    std::optional<std::size_t> firstVisitRow() const;

private:
    Applied apply(const std::string& query, Date now, const std::vector<Url>& selected, bool afterDeletion);

    std::vector<HistoryVisitRef> visits_;
    std::vector<HistoryRow> rows_;
    std::optional<Url> selectionAfterDeletion_;
};

}  // namespace quenmar
