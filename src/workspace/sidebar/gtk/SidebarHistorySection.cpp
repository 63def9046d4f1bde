/*
 * Shows grouped history in a list and turns clicks and menu choices on its rows into calls on
 * actions_. grouping_ holds the visits, rows_ the rows listed for the current search, and rows_
 * must match the list widget's rows index by index. The apply overloads replace both and end in
 * showRows, while cells fetch their content later, when they come on screen. Deletions do not
 * change the rows here; the list changes with the next apply.
 */
#include "workspace/sidebar/gtk/SidebarHistorySection.h"

#include <algorithm>

#include "foundation/Localization.h"
#include "foundation/SequencedWorker.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"

namespace quenmar {
namespace {

std::string historyTitle() { return QM_TR("History", "Workspace interface"); }

}  // namespace

SidebarHistorySection::SidebarHistorySection(SidebarSectionList& list, Gtk::Label& heading, Gtk::Widget& clearButton,
                                             const SidebarHistoryActions& actions)
    : list_(list), heading_(heading), clearButton_(clearButton), actions_(actions) {
    // Selecting and reselecting do the same, so clicking a visit again opens it again.
    list_.onSelect = [this](int row) { selected(row); };
    list_.onReselect = [this](int row) { selected(row); };
    list_.onBindCell = [this](SidebarTabCell& cell, int row) { wireCell(cell, row); };
    // A search over a long history lists many rows: their cells' content is made only for rows on screen.
    list_.contentForRow = [this](int row) { return contentOf(rows_.at(std::size_t(row))); };
    // The heading names what is at the top of the list, so it has to follow each scroll.
    scrolled_ = list_.scrollView().get_vadjustment()->signal_value_changed().connect([this] { updateHeading(); });
}

SidebarHistorySection::~SidebarHistorySection() { scrolled_.disconnect(); }

// Like the other overloads, returns true only when the list went from empty to filled or back.
bool SidebarHistorySection::apply(std::vector<sidebar::WorkspaceRecentSummary> visits, Date now,
                                  const sidebar::SearchMatcher& search) {
    return apply(sidebar::HistoryGrouping(std::move(visits), now), search);
}

bool SidebarHistorySection::apply(sidebar::HistoryGrouping grouping, const sidebar::SearchMatcher& search) {
    grouping_ = std::move(grouping);
    // Depends on the history as a whole, so Clear stays usable when the search matches nothing.
    clearButton_.set_sensitive(grouping_.hasHistory());
    return rebuildRows(search);
}

bool SidebarHistorySection::apply(SidebarHistoryRows rows, const sidebar::SearchMatcher& search) {
    // The grouping and rows replaced hold a long history's visits.
    releaseInBackground(std::exchange(grouping_, std::move(rows.found.grouping)));
    clearButton_.set_sensitive(grouping_.hasHistory());
    // The field may have changed while the rows were made, say from "new" to "news". The grouping
    // is still good then, and only the rows are rebuilt, on this thread.
    if (rows.found.search.query() != search.query()) return rebuildRows(search);
    return showRows(std::move(rows.found.rows), std::move(rows.listRows));
}

SidebarHistoryRows SidebarHistorySection::listRows(sidebar::HistorySearchResult found) {
    // The result is moved first, so the loop must read it through rows.found and not through
    // found.
    SidebarHistoryRows rows{std::move(found), {}};
    rows.listRows.reserve(rows.found.rows.size());
    for (const auto& row : rows.found.rows) rows.listRows.push_back(listRow(rows.found.grouping, row));
    return rows;
}

bool SidebarHistorySection::rebuildRows(const sidebar::SearchMatcher& search) {
    auto rows = grouping_.rows(search);
    std::vector<SidebarListRow> listed;
    listed.reserve(rows.size());
    for (const auto& row : rows) listed.push_back(listRow(grouping_, row));
    return showRows(std::move(rows), std::move(listed));
}

bool SidebarHistorySection::showRows(std::vector<sidebar::HistoryRow> rows, std::vector<SidebarListRow> listRows) {
    // rows_ is replaced before the list gets its rows, because the list's callbacks look rows up
    // in rows_ by index.
    const bool hadRows = !rows_.empty();
    releaseInBackground(std::exchange(rows_, std::move(rows)));
    // Same keys refresh the cells on screen in place; anything else reloads.
    if (list_.setRows(std::move(listRows))) updateHeading();
    // Going from 0 rows to 12 gives true, from 12 to 3 false.
    return hadRows != !rows_.empty();
}

// Carries only key, height and day title, which is cheap enough to make for the entire list;
// contentOf supplies the rest per cell.
SidebarListRow SidebarHistorySection::listRow(const sidebar::HistoryGrouping& grouping, const sidebar::HistoryRow& row) {
    SidebarListRow result;
    result.id = grouping.rowKey(row);
    result.height = sidebar::historyRowHeight(row);
    if (row.kind == sidebar::HistoryRow::Kind::day) result.dayTitle = grouping.days()[row.index].title.value_or("");
    return result;
}

sidebar::RowContent SidebarHistorySection::contentOf(const sidebar::HistoryRow& row) const {
    switch (row.kind) {
    case sidebar::HistoryRow::Kind::domain: {
        // The site shows the icon of its first visit that has one.
        auto visits = grouping_.visitsOf(row.visits);
        // Works on a copy, so icons found here are not stored in the grouping. The loop ends at
        // the first icon, which spares the lookups for later visits.
        for (auto& visit : visits) {
            if (!visit.favicon && iconLookup) visit.favicon = iconLookup(visit.url);
            if (visit.favicon) break;
        }
        return sidebar::domainRowContent(grouping_.groups()[row.index].domain, visits);
    }
    case sidebar::HistoryRow::Kind::visit: {
        auto visit = grouping_.visit(row.index);
        if (!visit.favicon && iconLookup) visit.favicon = iconLookup(visit.url);
        return sidebar::visitRowContent(visit);
    }
    case sidebar::HistoryRow::Kind::day:
        // A day row's text is already in its dayTitle, so it gets empty content.
        break;
    }
    return {};
}

// The callbacks keep the row's key instead of its index, since the rows may be replaced while the
// cell is on screen. A key that is gone by the time of the click finds no row and does nothing.
void SidebarHistorySection::wireCell(SidebarTabCell& cell, int row) {
    if (row < 0 || std::size_t(row) >= rows_.size()) return;
    const std::string key = grouping_.rowKey(rows_[std::size_t(row)]);
    cell.onClose = [this, key] { deleteRow(key); };
    // Handlers a cell may have from an earlier binding are cleared here and in the branch without
    // an address.
    cell.onPin = nullptr;
    // Only history's own items: the copy and opening of the row's address, and the deletion of what follows.
    SidebarCellMenuActions menu;
    // The address decides now whether the items exist, and is looked up again on the click.
    if (addressOf(key)) {
        cell.onOpenInNewTab = [this, key] {
            if (auto address = addressOf(key); address && actions_.onOpenInNewTab) actions_.onOpenInNewTab(*address);
        };
        menu.onCopyURL = [this, key] {
            if (auto address = addressOf(key); address && actions_.onCopyURL) actions_.onCopyURL(*address);
        };
    } else {
        cell.onOpenInNewTab = nullptr;
    }
    menu.onDeleteBelow = [this, key] { deleteBelow(key); };
    // Settled when the cell is bound, whereas the addresses to delete are collected on the click.
    menu.canDeleteBelow = canDeleteBelow(key);
    cell.menuActions = std::move(menu);
}

// The pointer leads into rows_ and is valid only until showRows replaces it.
const sidebar::HistoryRow* SidebarHistorySection::rowWithKey(const std::string& rowKey) const {
    const auto index = grouping_.rowIndex(rows_, rowKey);
    return index ? &rows_[*index] : nullptr;
}

std::optional<Url> SidebarHistorySection::addressOf(const std::string& rowKey) const {
    const auto* row = rowWithKey(rowKey);
    return row ? grouping_.rowAddress(*row) : std::nullopt;
}

// A visit hands over its one address and a site row those of its whole group; a day row does
// nothing.
void SidebarHistorySection::deleteRow(const std::string& rowKey) {
    const auto* row = rowWithKey(rowKey);
    if (!row) return;
    if (row->kind == sidebar::HistoryRow::Kind::visit) {
        if (actions_.onDeleteHistoryURL) actions_.onDeleteHistoryURL(grouping_.visit(row->index).url);
    } else if (row->kind == sidebar::HistoryRow::Kind::domain) {
        // All of the site's visits of that day, also those the search hides.
        const auto urls = grouping_.groupURLs(grouping_.groupKey(grouping_.groups()[row->index]));
        if (!urls.empty() && actions_.onDeleteHistoryDomain) actions_.onDeleteHistoryDomain(urls);
    }
}

void SidebarHistorySection::deleteBelow(const std::string& rowKey) {
    // Collected from the listed rows, so the current search affects what counts as below.
    const auto urls = grouping_.urlsBelow(rows_, rowKey);
    if (!urls.empty() && actions_.onDeleteHistoryBelow) actions_.onDeleteHistoryBelow(urls);
}

bool SidebarHistorySection::canDeleteBelow(const std::string& rowKey) const { return grouping_.hasURLsBelow(rows_, rowKey); }

void SidebarHistorySection::selected(int row) {
    // The history list keeps no selection: a visit opens, a day or site row does nothing more.
    if (row < 0 || std::size_t(row) >= rows_.size()) return;
    // A copy, so the row stays valid even if clearing the selection or opening the visit leads to
    // new rows.
    const auto chosen = rows_[std::size_t(row)];
    list_.select(std::nullopt);
    if (chosen.kind == sidebar::HistoryRow::Kind::visit && actions_.onOpenRecent)
        actions_.onOpenRecent(grouping_.visit(chosen.index).url);
}

void SidebarHistorySection::updateHeading() {
    std::optional<std::string> title;
    auto adjustment = list_.scrollView().get_vadjustment();
    // Before the list has a size its page size is 0 and no row is at the top, so the plain title
    // is used.
    if (!rows_.empty() && adjustment->get_page_size() > 0) {
        // The scroll value includes the top inset while row offsets start after it: a value of 130
        // with an inset of 30 is 100 into the rows.
        const auto top = sidebar::historyTopRow(rows_, adjustment->get_value() - list_.topInset());
        if (top) title = sidebar::historyHeadingTitle(grouping_, rows_, top->index, top->startsInView);
    }
    const std::string text = title && !title->empty() ? *title : historyTitle();
    // Runs on every scroll step, so the label is touched only when its text differs.
    if (std::string(heading_.get_text()) != text) heading_.set_text(text);
}

}  // namespace quenmar
