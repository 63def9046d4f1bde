#pragma once
// The views of the quick-open panel: the dimming overlay that places the two cards and their contents
// by the panel's layout rules, and the cell of a result row.
#include <gtkmm.h>

#include <array>
#include <functional>

#include "open/QuickOpenResults.h"

namespace quenmar {

class QuickOpenOverlay : public Gtk::Widget {
public:
    QuickOpenOverlay();
    ~QuickOpenOverlay() override;

    Gtk::Image searchIcon;
    Gtk::Entry searchField;
    Gtk::Label returnHint;
    Gtk::Label sectionLabel;
    Gtk::Label keyboardHint;
    Gtk::Label emptyLabel;
    Gtk::ScrolledWindow scroller;

    void setRowCount(std::size_t count);
    // A click on the dimmed area outside the cards.
    std::function<void()> onDismiss;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    bool isInsideCards(double x, double y) const;
    std::array<Gtk::Widget*, 9> children();
    void unparentChildren();

    Gtk::Box searchCard_;
    Gtk::Box resultsCard_;
    std::size_t rowCount_ = 0;
    Gdk::Rectangle searchFrame_;
    Gdk::Rectangle resultsFrame_;
    bool resultsHidden_ = false;
};

// One result row: symbol or site icon, title and address, the pinned and saved markers.
class QuickOpenCell : public Gtk::Box {
public:
    QuickOpenCell();
    void configure(const QuickOpenRow& row);
    // The list item the cell shows now; null while unbound.
    GtkListItem* listItem = nullptr;

private:
    Gtk::Image symbol_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL};
    Gtk::Label title_;
    Gtk::Label address_;
    Gtk::Image* pinIndicator_;
    Gtk::Image* savedIndicator_;
    std::string tooltipText_;
};

void installQuickOpenStyle();

}  // namespace quenmar
