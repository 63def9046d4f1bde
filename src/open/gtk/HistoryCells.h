#pragma once
// The cells of the history list: a day heading, a visit (site icon, title, address, time), and the row
// cell that the list recycles between both kinds.
#include <gtkmm.h>

#include "open/HistoryList.h"

namespace quenmar {

class HistoryDayCell : public Gtk::Box {
public:
    HistoryDayCell();
    void configure(const HistoryDay& day);

private:
    Gtk::Label label_;
};

class HistoryVisitCell : public Gtk::Box {
public:
    HistoryVisitCell();
    // No icon: the tinted globe symbol.
    void configure(const HistoryVisit& visit, const Glib::RefPtr<Gdk::Texture>& icon, const std::string& time);

private:
    Gtk::Image icon_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL};
    Gtk::Label nameLabel_;
    Gtk::Label addressLabel_;
    Gtk::Label timeLabel_;
};

// One row of the list, at a fixed height for its kind.
class HistoryRowCell : public Gtk::Box {
public:
    HistoryRowCell();
    void showDay(const HistoryDay& day);
    void showVisit(const HistoryVisit& visit, const Glib::RefPtr<Gdk::Texture>& icon, const std::string& time);
    // The row's index in the list now (a reused item keeps its widget at a new place); -1 when unbound.
    long position() const;
    GtkListItem* listItem = nullptr;

private:
    HistoryDayCell day_;
    HistoryVisitCell visit_;
};

// The list's item: one row.
class HistoryRowObject : public Glib::Object {
public:
    static Glib::RefPtr<HistoryRowObject> create(HistoryRow row) {
        return Glib::make_refptr_for_instance<HistoryRowObject>(new HistoryRowObject(std::move(row)));
    }
    const HistoryRow row;

protected:
    explicit HistoryRowObject(HistoryRow row) : Glib::ObjectBase(typeid(HistoryRowObject)), row(std::move(row)) {}
};

// The style of the list's rows and cells, installed once for the display.
void installHistoryListStyle();

}  // namespace quenmar
