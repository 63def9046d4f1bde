#pragma once
// One virtualised list of sidebar rows (a ListView over a model that makes row items on demand) in its
// scroller. Its content insets are spacer rows at either end, since the list has none of its own.
#include <gtkmm.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace/sidebar/SidebarRowContent.h"
#include "workspace/sidebar/gtk/SidebarScrollView.h"

namespace quenmar {

class SidebarTabCell;
class SidebarTabRow;

struct SidebarListRow {
    std::string id;  // what the row reports: a tab or pin id, or an address
    sidebar::RowContent content;
    bool isBrowserTab = false;
    bool isPrivate = false;
    std::optional<int> shortcutNumber;
    std::optional<std::string> dayTitle;  // a day header of the history: a label, no cell
    int height = 0;                       // 0: the list's row height
};

class SidebarSectionList {
public:
    explicit SidebarSectionList(int rowHeight, const std::string& accessibleLabel);
    ~SidebarSectionList();
    SidebarSectionList(const SidebarSectionList&) = delete;
    SidebarSectionList& operator=(const SidebarSectionList&) = delete;

    SidebarScrollView& scrollView() { return scroll_; }
    Gtk::ListView& listView() { return list_; }
    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height);
    int count() const { return int(rows_.size()); }
    const std::vector<SidebarListRow>& rows() const { return rows_; }

    // Same ids in the same order refresh the bound cells in place; anything else reloads the list.
    // Returns whether it reloaded.
    bool setRows(std::vector<SidebarListRow> rows);
    void setInsets(int top, int bottom);
    void select(std::optional<int> row);
    std::optional<int> selectedRow() const;
    void scrollToRow(int row);
    // The bound cell of a row; nothing while the row is not on screen.
    SidebarTabCell* cellAt(int row) const;
    // The row under a point of the list view, with the point's fraction of the row's height from its top.
    std::optional<std::pair<int, double>> rowAtPoint(double x, double y);
    int topInset() const;

    std::function<void(int row)> onSelect;     // the user chose a row
    std::function<void(int row)> onReselect;   // a click on the already selected row
    std::function<void(int row)> onDoubleClick;
    std::function<void(SidebarTabCell&, int row)> onBindCell;  // wire a cell's closures
    // Made when a row comes on screen, instead of the rows' own content (long lists).
    std::function<sidebar::RowContent(int row)> contentForRow;

private:
    class Item;
    class RowsModel;
    struct Bound {
        SidebarTabRow* row;
        SidebarTabCell* cell;
        Gtk::Label* dayHeader;
    };
    void bind(const Glib::RefPtr<Gtk::ListItem>& listItem);
    void unbind(const Glib::RefPtr<Gtk::ListItem>& listItem);
    // rowsMoved: the cell may now sit under the pointer in another row.
    void apply(Item& item, const Bound& bound, bool rowsMoved = true);
    void syncSelection();
    std::optional<int> rowAt(double x, double y);
    // The pointer over the window, read from the display once per turn of the main loop for all the cells
    // filled in it.
    const std::optional<std::pair<double, double>>& pointerThisTurn();
    // Rows moved under a pointer that stays still: no crossing event tells their cells.
    void refreshHoverAfterLayout();
    // Gives the view the rows it does not show yet: now, or a part per turn of the main loop.
    void exposeRest(bool now);
    // Scrolls as far as needed to show the row, once the list has its height.
    void revealRow(int row);

    int rowHeight_;
    std::vector<SidebarListRow> rows_;
    std::size_t exposed_ = 0;  // the first rows, those the view has
    sigc::connection exposing_;
    Glib::RefPtr<RowsModel> model_;
    Glib::RefPtr<Gtk::SingleSelection> selection_;
    Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
    Gtk::ListView list_;
    SidebarScrollView scroll_;
    Glib::RefPtr<Item> top_, bottom_;
    std::optional<int> pendingReveal_;
    sigc::connection revealOnSize_;
    guint revealAgain_ = 0;
    std::map<Item*, Bound> bound_;
    bool updating_ = false;
    std::optional<int> pressRow_;
    bool pressWasSelected_ = false;
    std::optional<std::optional<std::pair<double, double>>> pointerThisTurn_;
    sigc::connection forgetPointer_;
    sigc::connection hoverAfterLayout_;
};

}  // namespace quenmar
