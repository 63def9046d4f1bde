#pragma once
// One result row of the quick-open panel, drawn by one widget: site icon or symbol, title and address,
// the saved and pinned markers. The list makes and drops a row widget for every row that comes or goes
// while typing (hundreds at once when a long list empties or fills), so a row is one widget, not a
// tree of labels and images.
#include <gtkmm.h>

#include "open/QuickOpenResults.h"

namespace quenmar {

class QuickOpenCell : public Gtk::Widget {
public:
    QuickOpenCell();
    // The same row again (GTK rebinds rows whose item only moved) changes nothing.
    void configure(const QuickOpenRowRef& row);
    const QuickOpenRowRef& row() const { return row_; }
    // The list item the cell shows now; null while unbound.
    GtkListItem* listItem = nullptr;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    int markerCount() const;
    // The marker under x, if any: "saved" or "pinned".
    const char* markerAt(double x) const;

    QuickOpenRowRef row_;
    Glib::RefPtr<Gdk::Paintable> icon_;
    bool iconIsSymbol_ = true;
    Glib::RefPtr<Pango::Layout> title_;
    Glib::RefPtr<Pango::Layout> address_;
};

}  // namespace quenmar
