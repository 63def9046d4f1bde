/*
 * Lets the base list box place its rows first, then presents each visible popover found among its
 * direct children.
 */
#include "foundation/gtk/PopoverListBox.h"

namespace quenmar {

void PopoverListBox::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::ListBox::size_allocate_vfunc(width, height, baseline);
    for (auto* child = get_first_child(); child; child = child->get_next_sibling())
        if (auto* popover = dynamic_cast<Gtk::Popover*>(child); popover && popover->get_visible()) popover->present();
}

}  // namespace quenmar
