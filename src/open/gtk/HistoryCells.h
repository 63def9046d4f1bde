#pragma once
// The cells of the history list: a day heading and a visit (site icon, title, address, time). A row of
// the list holds the one cell its kind needs, replaced only when a recycled row changes kind.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "open/HistoryList.h"

namespace quenmar {

// What both cells know of the list row that holds them.
class HistoryCell {
public:
    virtual ~HistoryCell() = default;
    // The row's index in the list now (a reused item keeps its widget at a new place); -1 when unbound.
    long position() const;
    GtkListItem* listItem = nullptr;
};

class HistoryDayCell : public Gtk::Box, public HistoryCell {
public:
    HistoryDayCell();
    void configure(const HistoryDay& day);

private:
    Gtk::Label label_;
};

// Few widgets by design: the list builds some 400 rows at a time.
class HistoryVisitCell : public Gtk::Grid, public HistoryCell {
public:
    HistoryVisitCell();
    // No icon: the tinted globe symbol.
    void configure(const HistoryVisitRef& visit, const Glib::RefPtr<Gdk::Texture>& icon, const std::string& time);

private:
    Gtk::Image icon_;
    Gtk::Label nameLabel_;
    Gtk::Label addressLabel_;
    Gtk::Label timeLabel_;
    // What the cell shows now: a rebind with the same values changes no widget.
    HistoryVisitRef shownVisit_;
    Glib::RefPtr<Gdk::Texture> shownIcon_;
    bool showsGlobe_ = false;
    std::string shownTime_;
};

// The list's item: one row, with what its visit cell shows once worked out (kept while the row is
// listed, so that scrolling and searching do not look up icons or format times again).
class HistoryRowObject : public Glib::Object {
public:
    static Glib::RefPtr<HistoryRowObject> create(HistoryRow row) {
        return Glib::make_refptr_for_instance<HistoryRowObject>(new HistoryRowObject(std::move(row)));
    }
    const HistoryRow row;
    std::optional<Glib::RefPtr<Gdk::Texture>> icon;
    std::optional<std::string> time;

protected:
    explicit HistoryRowObject(HistoryRow row) : Glib::ObjectBase(typeid(HistoryRowObject)), row(std::move(row)) {}
};

// The style of the list's rows and cells, installed once for the display.
void installHistoryListStyle();

}  // namespace quenmar
