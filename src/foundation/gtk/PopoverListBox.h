#pragma once
// A list box that lays out the popovers parented to it. GTK leaves presenting a popover to its parent's
// allocation, and a plain list box never does: a menu opened from it kept the size it had when it first
// showed, so items that appeared after (section separators are added once the menu is on screen) fell
// below a scroll bar.
#include <gtkmm.h>

namespace quenmar {

class PopoverListBox : public Gtk::ListBox {
protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
};

}  // namespace quenmar
