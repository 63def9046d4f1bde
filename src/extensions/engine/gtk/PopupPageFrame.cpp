#include "extensions/engine/gtk/PopupPageFrame.h"

#include <algorithm>

namespace quenmar {

PopupPageFrame::PopupPageFrame(Gtk::Widget& page) : Glib::ObjectBase("PopupPageFrame"), page_(page) {
    set_name("extension-popup-page");
    page_.set_parent(*this);
}

PopupPageFrame::~PopupPageFrame() {
    if (page_.get_parent() == this) page_.unparent();
}

void PopupPageFrame::setPageSize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    queue_resize();
}

Gtk::SizeRequestMode PopupPageFrame::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void PopupPageFrame::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                   int& naturalBaseline) const {
    // Never less than what the page itself cannot do without, or GTK would be asked to squeeze it.
    int pageMinimum = 0, pageNatural = 0, ignored = 0;
    page_.measure(orientation, -1, pageMinimum, pageNatural, ignored, ignored);
    const int chosen = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
    minimum = natural = std::max(chosen, pageMinimum);
    minimumBaseline = naturalBaseline = -1;
}

void PopupPageFrame::size_allocate_vfunc(int width, int height, int baseline) {
    page_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

bool PopupPageFrame::grab_focus_vfunc() { return page_.grab_focus(); }

}  // namespace quenmar
