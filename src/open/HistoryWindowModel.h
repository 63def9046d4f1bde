#pragma once
// What the history window shows, without the window: the visits of the last reload, the rows for the
// search text, the rows to select after a reload or a deletion, and the texts of the empty list. A long
// history takes longer than a frame to list: the window keeps the model on a thread of its own and shows
// the listings it hands back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/HistoryChanges.h"
#include "open/HistoryList.h"

namespace quenmar {

struct HistoryListing;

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
    // The same for the list the changes lead to from the list of the last reload or follow: only the
    // items they insert are read.
    Applied follow(const std::vector<HistoryChange>& changes, Date now, const std::string& query, const std::vector<Url>& selected);
    // The visits of the items the last follow removed.
    const std::vector<HistoryVisitRef>& droppedVisits() const { return dropped_; }
    // Rows for the search text over the visits of the last reload.
    Applied applyRows(const std::string& query, Date now, const std::vector<Url>& selected);
    // Notes the page to select once the deleted pages are gone.
    void noteDeletion(const std::vector<Url>& deleted);
    const std::optional<Url>& selectionAfterDeletion() const { return selectionAfterDeletion_; }

    const std::vector<HistoryVisitRef>& visits() const { return visits_; }
    const std::vector<HistoryRow>& rows() const { return *rows_; }
    // The pages of the given rows that are visits, in row order.
    std::vector<Url> urls(const std::vector<std::size_t>& rowIndexes) const;
    // The first visit row, for moving from the search field into the list.
    std::optional<std::size_t> firstVisitRow() const;
    // The rows now, with their layout, for another thread to show.
    HistoryListing listing(Applied applied) const;

private:
    Applied apply(const std::string& query, Date now, const std::vector<Url>& selected, bool afterDeletion);

    Applied listed(Date now, const std::string& query, const std::vector<Url>& selected);
    void count(const HistoryVisitRef& visit, int step);

    // One per item of the list, in its order (null for items that are no visit).
    std::vector<HistoryVisitRef> itemVisits_;
    // How many items visit each page, and how many pages more than one: without any, no page is
    // looked for twice.
    std::unordered_map<std::string, std::size_t> pageVisits_;
    std::size_t repeatedPages_ = 0;
    std::vector<HistoryVisitRef> dropped_;
    std::uint64_t reloads_ = 0;
    std::vector<HistoryVisitRef> visits_;
    // Shared with the listings handed out: a new list of rows replaces it, nothing changes it.
    std::shared_ptr<const std::vector<HistoryRow>> rows_ = std::make_shared<const std::vector<HistoryRow>>();
    std::optional<Url> selectionAfterDeletion_;
};

// What the window shows of the model at one moment; nothing in it changes afterwards.
struct HistoryListing {
    std::shared_ptr<const std::vector<HistoryRow>> rows = std::make_shared<const std::vector<HistoryRow>>();
    std::shared_ptr<const history_list::RowLayout> layout = std::make_shared<const history_list::RowLayout>(std::vector<HistoryRow>{});
    std::size_t visitCount = 0;
    HistoryWindowModel::Applied applied;
    // The visits of the items the last follow removed, and how many reloads made the visits listed:
    // the window's items made for visits gone or read again are of no use any more.
    std::vector<HistoryVisitRef> droppedVisits;
    std::uint64_t reloads = 0;
    // Where to scroll to keep the row that was at the top in place, when asked for and still listed.
    std::optional<double> restoredTop;

    std::vector<Url> urls(const std::vector<std::size_t>& rowIndexes) const;
    std::optional<std::size_t> firstVisitRow() const;
};

}  // namespace quenmar
