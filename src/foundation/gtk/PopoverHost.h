#pragma once
// Holds a list and the menus opened from it. A list box takes each child of its own for a row: a menu
// parented to it had its keys read as moves between rows, and Down twice ended in a critical and a crash.
// The menus are parented here instead, beside the list. GTK leaves presenting a popover to its parent's
// allocation, so this host presents its open ones each time, and a menu whose items arrive once it is on
// screen grows to hold them.
#include <gtkmm.h>

namespace quenmar {

class PopoverHost : public Gtk::Widget {
public:
    explicit PopoverHost(Gtk::Widget& content);
    ~PopoverHost() override;

    // Parents the popover here; it points at places in the content's coordinates, which are this host's.
    void adopt(Gtk::Popover& popover);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget& content_;
};

}  // namespace quenmar
