/*
 * Holds the history as three derived lists: one visit per item, the sorted visits without repeated
 * pages, and the rows matching the search. reload rebuilds the first list and follow patches it by
 * position; both then pass through listed, which derives the other two. applyRows redoes only the
 * rows. Page counts are kept in step with the first list so that listed knows whether repeats need
 * removing. noteDeletion has to run while the deleted pages are still in the rows, before the
 * reload or follow that removes them.
 */
#include "open/HistoryWindowModel.h"

#include <set>
#include <unordered_set>

#include "foundation/Localization.h"

namespace quenmar {

HistoryWindowModel::Applied HistoryWindowModel::reload(const std::vector<QMItemRef>& items, Date now, const std::string& query,
                                                       const std::vector<Url>& selected) {
    itemVisits_ = history_list::itemVisits(items);
    pageVisits_.clear();
    repeatedPages_ = 0;
    for (const auto& visit : itemVisits_) count(visit, 1);
    dropped_.clear();
    // Only a reload raises this; follow leaves it alone because it keeps the visits of untouched
    // items.
    ++reloads_;
    return listed(now, query, selected);
}

HistoryWindowModel::Applied HistoryWindowModel::follow(const std::vector<HistoryChange>& changes, Date now, const std::string& query,
                                                       const std::vector<Url>& selected) {
    dropped_.clear();
    for (const auto& change : changes) {
        // Removed positions refer to the list before this change, so the visits are counted out
        // and saved before apply shifts them.
        for (const auto& removed : change.removed) {
            if (removed.first >= itemVisits_.size()) continue;
            const auto& visit = itemVisits_[removed.first];
            count(visit, -1);
            if (visit) dropped_.push_back(visit);
        }
        history_changes::apply(change, itemVisits_, [](const QMItemRef& item) -> HistoryVisitRef {
            auto made = item ? history_list::visit(*item) : std::nullopt;
            return made ? std::make_shared<const HistoryVisit>(std::move(*made)) : nullptr;
        });
        // Inserted positions refer to the list after the change, so they can be counted only now.
        for (const auto& inserted : change.inserted) {
            if (inserted.first < itemVisits_.size()) count(itemVisits_[inserted.first], 1);
        }
    }
    return listed(now, query, selected);
}

// repeatedPages_ is the number of pages with two or more visits. It therefore moves only when a
// count goes from 1 to 2 or from 2 to 1; a third visit leaves it as it is.
void HistoryWindowModel::count(const HistoryVisitRef& visit, int step) {
    if (!visit) return;
    if (step > 0) {
        if (++pageVisits_[visit->url.str()] == 2) ++repeatedPages_;
        return;
    }
    auto found = pageVisits_.find(visit->url.str());
    if (found == pageVisits_.end()) return;
    // Compares the count before the decrement: an old value of 2 means the page is no longer
    // repeated.
    if (found->second-- == 2) --repeatedPages_;
    if (found->second == 0) pageVisits_.erase(found);
}

HistoryWindowModel::Applied HistoryWindowModel::listed(Date now, const std::string& query, const std::vector<Url>& selected) {
    visits_ = history_list::listedVisits(itemVisits_, now, repeatedPages_ > 0);
    auto applied = apply(query, now, selected, true);
    // Cleared after apply has read it, and even if it was not needed, so that it cannot affect a
    // later reload.
    selectionAfterDeletion_.reset();
    return applied;
}

HistoryWindowModel::Applied HistoryWindowModel::applyRows(const std::string& query, Date now, const std::vector<Url>& selected) {
    // With false, a search made between a deletion and its reload neither uses nor clears the
    // noted page.
    return apply(query, now, selected, false);
}

void HistoryWindowModel::noteDeletion(const std::vector<Url>& deleted) {
    // Works from the current rows, where the deleted pages still have a position. An empty result
    // replaces any earlier note.
    selectionAfterDeletion_ = history_list::selectionAfterDeleting(deleted, *rows_);
}

HistoryWindowModel::Applied HistoryWindowModel::apply(const std::string& query, Date now, const std::vector<Url>& selected, bool afterDeletion) {
    // Builds a new vector instead of editing the old one, which listings already handed out may
    // still share.
    rows_ = std::make_shared<const std::vector<HistoryRow>>(history_list::makeRows(visits_, query, now));
    const auto& rows = *rows_;
    // The few wanted pages are looked for in the rows, rather than every row's page being indexed.
    const auto rowsOf = [&rows](const std::vector<Url>& pages) {
        // An ordered set yields the row indexes ascending, as Applied promises.
        std::set<std::size_t> found;
        if (pages.empty()) return found;
        std::unordered_set<std::string> wanted;
        for (const auto& page : pages) wanted.insert(page.str());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].isVisit() && wanted.count(rows[i].visit->url.str())) found.insert(i);
        }
        return found;
    };
    Applied applied;
    std::set<std::size_t> selection = rowsOf(selected);
    // The noted page is used only if no selected page is listed; if the search hides it as well,
    // the selection stays empty.
    if (selection.empty() && afterDeletion && selectionAfterDeletion_) selection = rowsOf({*selectionAfterDeletion_});
    applied.selection.assign(selection.begin(), selection.end());
    applied.emptyText = visits_.empty() ? QM_TR("Your browsing history will appear here.", "History window") : QM_TR("No matching history.", "History window");
    applied.emptyLabelHidden = !rows.empty();
    // Depends on the visits, not the rows, so a search without matches leaves clearing enabled.
    applied.clearEnabled = !visits_.empty();
    return applied;
}

namespace {

// Day rows and indexes past the end are skipped, so the result can be shorter than the input.
std::vector<Url> urlsOf(const std::vector<HistoryRow>& rows, const std::vector<std::size_t>& rowIndexes) {
    std::vector<Url> result;
    for (auto index : rowIndexes) {
        if (index < rows.size() && rows[index].isVisit()) result.push_back(rows[index].visit->url);
    }
    return result;
}

// makeRows starts with a day heading, so for its rows this is 1, or nothing when the list is
// empty.
std::optional<std::size_t> firstVisitOf(const std::vector<HistoryRow>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].isVisit()) return i;
    }
    return std::nullopt;
}

}  // namespace

std::vector<Url> HistoryWindowModel::urls(const std::vector<std::size_t>& rowIndexes) const { return urlsOf(*rows_, rowIndexes); }

std::optional<std::size_t> HistoryWindowModel::firstVisitRow() const { return firstVisitOf(*rows_); }

HistoryListing HistoryWindowModel::listing(Applied applied) const {
    HistoryListing result;
    result.rows = rows_;
    // Built from the same rows the listing carries, so that row indexes agree between the two.
    result.layout = std::make_shared<const history_list::RowLayout>(*rows_);
    result.visitCount = visits_.size();
    result.applied = std::move(applied);
    result.droppedVisits = dropped_;
    result.reloads = reloads_;
    return result;
}

std::vector<Url> HistoryListing::urls(const std::vector<std::size_t>& rowIndexes) const { return urlsOf(*rows, rowIndexes); }

std::optional<std::size_t> HistoryListing::firstVisitRow() const { return firstVisitOf(*rows); }

}  // namespace quenmar
