#pragma once
// One result row of the quick-open panel, drawn by one widget: site icon or symbol, title and address,
// the saved and pinned markers. It is the list's row itself (styled as one), not a tree of labels and
// images, so that showing another row costs two texts and an icon.
#include <gtkmm.h>

#include "foundation/gtk/WidgetClassInit.h"
#include "open/QuickOpenResults.h"

namespace quenmar {

class QuickOpenCell : public WidgetClassInit, public Gtk::Widget {
public:
    QuickOpenCell();
    // The same row again (the list shows it at another place, or the rows around it changed) changes nothing.
    void configure(const QuickOpenRowRef& row);
    const QuickOpenRowRef& row() const { return row_; }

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

// Looks up the symbols rows and markers can show, their images loaded on the icon theme's thread: the
// first keystroke's suggestion row would otherwise read and parse its symbol while its frame is drawn.
void preloadQuickOpenSymbols(Gtk::Widget& widget);

}  // namespace quenmar
