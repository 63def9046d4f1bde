#pragma once
// The sidebar's History section while searching: recent visits grouped by day and site in the history
// list, the heading naming the day at the top of the list, the Clear button enabled while there is any
// history. Deletions and opening leave through the actions; the section changes no history itself.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <vector>

#include "workspace/sidebar/SidebarHistory.h"
#include "workspace/sidebar/gtk/SidebarSectionList.h"

namespace quenmar {

// Set by the panel's owner; read when the user acts.
struct SidebarHistoryActions {
    std::function<void(const Url&)> onOpenRecent, onDeleteHistoryURL, onCopyURL, onOpenInNewTab;
    std::function<void(const std::vector<Url>&)> onDeleteHistoryDomain, onDeleteHistoryBelow;
};

// A search's rows as the section lists them, made off the main thread: a long history lists tens of
// thousands.
struct SidebarHistoryRows {
    sidebar::HistorySearchResult found;
    std::vector<SidebarListRow> listRows;
};

class SidebarHistorySection {
public:
    SidebarHistorySection(SidebarSectionList& list, Gtk::Label& heading, Gtk::Widget& clearButton,
                          const SidebarHistoryActions& actions);
    ~SidebarHistorySection();
    SidebarHistorySection(const SidebarHistorySection&) = delete;
    SidebarHistorySection& operator=(const SidebarHistorySection&) = delete;

    // Both answer whether the list went from no rows to some or back (the section shows or hides then).
    bool apply(std::vector<sidebar::WorkspaceRecentSummary> visits, Date now, const sidebar::SearchMatcher& search);
    bool apply(sidebar::HistoryGrouping grouping, const sidebar::SearchMatcher& search);
    // Rows found for another search than the current one are found again.
    bool apply(SidebarHistoryRows rows, const sidebar::SearchMatcher& search);
    // Any thread: touches no widget.
    static SidebarHistoryRows listRows(sidebar::HistorySearchResult found);
    bool rebuildRows(const sidebar::SearchMatcher& search);
    void updateHeading();

    const sidebar::HistoryGrouping& grouping() const { return grouping_; }
    const std::vector<sidebar::HistoryRow>& rows() const { return rows_; }
    // The actions of a row's cell and menu, looked up again by the row's key when they run.
    void deleteRow(const std::string& rowKey);
    void deleteBelow(const std::string& rowKey);
    bool canDeleteBelow(const std::string& rowKey) const;
    std::optional<Url> addressOf(const std::string& rowKey) const;

    // The site icon of a visit that came without one; looked up only for the rows on screen.
    std::function<WorkspaceImage(const Url&)> iconLookup;

private:
    bool showRows(std::vector<sidebar::HistoryRow> rows, std::vector<SidebarListRow> listRows);
    static SidebarListRow listRow(const sidebar::HistoryGrouping& grouping, const sidebar::HistoryRow& row);
    const sidebar::HistoryRow* rowWithKey(const std::string& rowKey) const;
    sidebar::RowContent contentOf(const sidebar::HistoryRow& row) const;
    void wireCell(SidebarTabCell& cell, int row);
    void selected(int row);

    SidebarSectionList& list_;
    Gtk::Label& heading_;
    Gtk::Widget& clearButton_;
    const SidebarHistoryActions& actions_;
    sidebar::HistoryGrouping grouping_;
    std::vector<sidebar::HistoryRow> rows_;
    sigc::connection scrolled_;
};

}  // namespace quenmar
