#include "open/HistoryWindowModel.h"

#include <set>
#include <unordered_set>

#include "foundation/Localization.h"

namespace quenmar {

HistoryWindowModel::Applied HistoryWindowModel::reload(const std::vector<QMItemRef>& items, Date now, const std::string& query,
                                                       const std::vector<Url>& selected) {
    visits_ = history_list::makeVisits(items, now);
    auto applied = apply(query, now, selected, true);
    selectionAfterDeletion_.reset();
    return applied;
}

HistoryWindowModel::Applied HistoryWindowModel::applyRows(const std::string& query, Date now, const std::vector<Url>& selected) {
    return apply(query, now, selected, false);
}

void HistoryWindowModel::noteDeletion(const std::vector<Url>& deleted) {
    selectionAfterDeletion_ = history_list::selectionAfterDeleting(deleted, rows_);
}

HistoryWindowModel::Applied HistoryWindowModel::apply(const std::string& query, Date now, const std::vector<Url>& selected, bool afterDeletion) {
    rows_ = history_list::makeRows(visits_, query, now);
    // The few wanted pages are looked for in the rows, rather than every row's page being indexed.
    const auto rowsOf = [this](const std::vector<Url>& pages) {
        std::set<std::size_t> found;
        if (pages.empty()) return found;
        std::unordered_set<std::string> wanted;
        for (const auto& page : pages) wanted.insert(page.str());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].isVisit() && wanted.count(rows_[i].visit->url.str())) found.insert(i);
        }
        return found;
    };
    Applied applied;
    std::set<std::size_t> selection = rowsOf(selected);
    if (selection.empty() && afterDeletion && selectionAfterDeletion_) selection = rowsOf({*selectionAfterDeletion_});
    applied.selection.assign(selection.begin(), selection.end());
    applied.emptyText = visits_.empty() ? QM_TR("Your browsing history will appear here.", "History window") : QM_TR("No matching history.", "History window");
    applied.emptyLabelHidden = !rows_.empty();
    applied.clearEnabled = !visits_.empty();
    return applied;
}

std::vector<Url> HistoryWindowModel::urls(const std::vector<std::size_t>& rowIndexes) const {
    std::vector<Url> result;
    for (auto index : rowIndexes) {
        if (index < rows_.size() && rows_[index].isVisit()) result.push_back(rows_[index].visit->url);
    }
    return result;
}

std::optional<std::size_t> HistoryWindowModel::firstVisitRow() const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].isVisit()) return i;
    }
    return std::nullopt;
}

}  // namespace quenmar
