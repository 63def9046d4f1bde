#pragma once
// The result rows of the quick-open panel: one scrollable widget that keeps a row widget only for the
// rows in view, placed by the fixed row height. A keystroke over a long history then costs the rows in
// view and one redraw, however many rows came or went (a toolkit list view rebinds every row widget it
// holds after any change of its model).
#include <gtkmm.h>

#include <functional>
#include <vector>

#include "foundation/PressCounter.h"
#include "foundation/gtk/WidgetClassInit.h"
#include "open/QuickOpenResults.h"

namespace quenmar {

class QuickOpenCell;

class QuickOpenResultsList : public WidgetClassInit, public Gtk::Scrollable, public Gtk::Widget {
public:
    QuickOpenResultsList();
    ~QuickOpenResultsList() override;
    using Gtk::Widget::gobj;

    // The rows to show, read from the owner's vectors (`rows`, then those of `after`), which must outlive
    // the list: call again after every change of them. The selection is cleared. While `moreToCome`, rows
    // are still to be added at the end: the scroll range keeps the length it had until they are in, so that
    // typing on, which mostly ends with the rows it had, does not make the scroll bar jump and back.
    void showRows(const std::vector<QuickOpenRowRef>& rows, const std::vector<QuickOpenRowRef>* after = nullptr, bool moreToCome = false);
    // The owner's vectors grew at their ends: the new rows are taken in, the selection kept.
    void rowsAdded(bool moreToCome = false);
    std::size_t rowCount() const { return (rows_ ? rows_->size() : 0) + (after_ ? after_->size() : 0); }

    int selectedRow() const { return selected_; }
    // Selects a row (-1 or a row outside the rows: none) and scrolls it into view.
    void select(int row);
    // The row under a point of the list; -1 below the last row.
    int rowAt(double y) const;
    // The widget showing a row while it is in view (null otherwise).
    QuickOpenCell* cellShowing(int row) const;

    // The person selected another row (a click, a key in the list).
    std::function<void()> onSelectionChanged;
    // A double click on a row.
    std::function<void()> onActivate;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void watchAdjustment();
    void scrollToRow(int row);
    void selectByPerson(int row);
    // Which press of a double click this one is, counted here rather than by the gesture (see PressCounter).
    int countPress(std::uint32_t time, double x, double y);
    bool handleKey(guint keyval);
    int rowsPerPage() const;
    double scrollTop() const;
    // The scroll range for the rows and a page of the given height; answers the clamped scroll position.
    double configureScrolling(double page);
    void addCells(std::size_t count);
    void unparentCells();

    const QuickOpenRowRef& rowAtIndex(std::size_t row) const { return row < rows_->size() ? (*rows_)[row] : (*after_)[row - rows_->size()]; }

    const std::vector<QuickOpenRowRef>* rows_ = nullptr;
    const std::vector<QuickOpenRowRef>* after_ = nullptr;
    // The rows the scroll range is for: at least those listed.
    std::size_t measuredCount_ = 0;
    // The rows listed when last shown or added to.
    std::size_t listedCount_ = 0;
    int selected_ = -1;
    // A row still in view after a scroll or a refill keeps the cell that showed it, only moved: a row added
    // above the others (the typed suggestion) or a scroll by a row draws one cell anew, not all of them.
    std::vector<QuickOpenCell*> cells_;
    // The row each cell was last placed at; -1: hidden.
    std::vector<long long> placedRows_;
    sigc::connection adjustmentWatch_;
    bool configuring_ = false;
    PressCounter presses_;
};

}  // namespace quenmar
