#pragma once
// The history list: a virtualised list view over the rows, with Return and Delete keys, right clicks
// and double clicks turned into callbacks of its owner. Day headings are ordinary rows that cannot be
// selected; the heading of the topmost day floats above the list as it scrolls. The list's items are
// made only for the rows the view asks for, and a long list reaches the view in parts.
#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <optional>

#include "foundation/gtk/MenuPerOpening.h"
#include "open/HistoryList.h"
#include "open/gtk/HistoryCells.h"

namespace quenmar {

class HistoryTableView {
public:
    HistoryTableView();
    ~HistoryTableView();
    HistoryTableView(const HistoryTableView&) = delete;
    HistoryTableView& operator=(const HistoryTableView&) = delete;

    // The list with its scrolling, floating heading and empty label.
    Gtk::Widget& widget() { return overlay_; }
    Gtk::ListView& list() { return list_; }
    Gtk::Label& emptyLabel() { return emptyLabel_; }

    std::function<void()> onOpen;
    std::function<void()> onDelete;
    // Double click on a row.
    std::function<void(long row)> onDoubleClick;
    // Right click at a row (-1 below the last row); the menu is shown at the pointer.
    std::function<Glib::RefPtr<Gio::MenuModel>(long row)> menuForRow;
    // The cached site icon of a page.
    std::function<Glib::RefPtr<Gdk::Texture>(const Url&)> iconFor;

    // Forgets the items made for earlier visits (after the history was read again).
    void forgetVisits();
    // Forgets the items made for these visits, gone from the history; the others keep their rows.
    void forgetVisits(const std::vector<HistoryVisitRef>& gone);
    // Replaces the rows, laid out as given; the given rows are selected.
    void setRows(std::shared_ptr<const std::vector<HistoryRow>> rows, std::shared_ptr<const history_list::RowLayout> layout,
                 const std::vector<std::size_t>& selection);
    std::size_t rowCount() const { return rows_->size(); }
    // The first rows, those the view has been given so far.
    std::size_t exposedRows() const { return exposed_; }
    std::vector<std::size_t> selectedRows() const;
    void select(const std::vector<std::size_t>& rows);
    void scrollToRow(std::size_t row);
    // Scrolls to the row and gives it the keyboard focus, so that arrow keys go on from there.
    void focusRow(std::size_t row);
    bool hasFocus() const;
    // Home and End: the first or the last visit, selected and shown.
    void selectEdge(bool last);
    // Selects the next (1) or previous (-1) visit and focuses it.
    void moveSelection(int step);

    // The vertical scroll position, from the fixed row heights.
    double visibleTop() const;
    double pageSize() const;
    void setVisibleTop(double top);
    const history_list::RowLayout& layout() const { return *layout_; }

private:
    class RowsModel;
    void bind(const Glib::RefPtr<Gtk::ListItem>& item);
    void keepDayRowsUnselected(guint position, guint count);
    void updateFloatingHeading();
    bool placeFloatingHeading(Gtk::Widget* widget, Gdk::Rectangle& allocation);
    void showMenu(double x, double y);
    long rowAt(double x, double y);

    Glib::RefPtr<HistoryRowObject> objectFor(const HistoryRow& row);
    // Gives the view the rows it does not have yet: now, or a part per turn of the main loop.
    void exposeRest(bool now);
    void exposeThrough(std::size_t row);

    std::shared_ptr<const std::vector<HistoryRow>> rows_ = std::make_shared<const std::vector<HistoryRow>>();
    std::shared_ptr<const history_list::RowLayout> layout_ = std::make_shared<const history_list::RowLayout>(std::vector<HistoryRow>{});
    std::size_t exposed_ = 0;
    sigc::connection exposing_;
    // The list's items, made when the view asks for them, once per visit and day and reused while the
    // search text changes (the view keeps the widgets of the items it is given again).
    std::unordered_map<const HistoryVisit*, Glib::RefPtr<HistoryRowObject>> visitObjects_;
    std::map<std::pair<Date, std::string>, Glib::RefPtr<HistoryRowObject>> dayObjects_;
    Glib::RefPtr<RowsModel> model_;
    Glib::RefPtr<Gtk::MultiSelection> selection_;
    Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
    Gtk::Overlay overlay_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListView list_;
    Gtk::Box floatingHeading_;
    Gtk::Label floatingTitle_;
    double floatingShift_ = 0;
    Gtk::Label emptyLabel_;
    MenuPerOpening menu_{{.halign = Gtk::Align::START, .quietsTooltips = true}};
    bool fixingSelection_ = false;
    sigc::connection pendingFocus_;
    guint scrollAgain_ = 0;
};

}  // namespace quenmar
