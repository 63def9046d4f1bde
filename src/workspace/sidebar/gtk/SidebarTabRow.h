#pragma once
// The row around a sidebar cell: paints the rounded selection, hover and private capsule behind it. A
// private tab's row is dark whatever the window's appearance.
#include <gtkmm.h>

#include "workspace/sidebar/SidebarCellLayout.h"

namespace quenmar {

class SidebarTabRow : public Gtk::Widget {
public:
    SidebarTabRow();
    ~SidebarTabRow() override;

    void setChild(Gtk::Widget* child);
    void setBrowserTab(bool value);
    void setPrivate(bool value);
    void setHovered(bool value);
    void setSelected(bool value);
    bool isHovered() const { return look_.isHovered; }
    bool isPrivate() const { return look_.isPrivate; }
    bool isSelected() const { return look_.isSelected; }
    // The capsule currently painted, in GTK coordinates; empty when none is.
    sidebar::RowFill paintedFill() const { return sidebar::rowPaintedFill(look_); }
    Gdk::Rectangle backgroundRect() const;
    // Fixed height rows; a spacer row paints nothing and holds no cell.
    void setRowHeight(int height);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void updateAppearance();

    Gtk::Widget* child_ = nullptr;
    sidebar::RowLook look_;
    int rowHeight_ = 40;
};

}  // namespace quenmar
