/*
 * Gives one content widget the host's whole area and its measurements, then presents the visible
 * popovers parented beside it.
 */
#include "foundation/gtk/PopoverHost.h"

#include "foundation/gtk/WidgetChildren.h"

namespace quenmar {

PopoverHost::PopoverHost(Gtk::Widget& content) : content_(content) {
    content_.set_parent(*this);
    // Runs at destroy and again in the destructor; a pass that finds no children does nothing.
    signal_destroy().connect([this] { unparentEachChild(*this); });
}

PopoverHost::~PopoverHost() { unparentEachChild(*this); }

void PopoverHost::adopt(Gtk::Popover& popover) { popover.set_parent(*this); }

Gtk::SizeRequestMode PopoverHost::get_request_mode_vfunc() const { return content_.get_request_mode(); }

void PopoverHost::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                                int& naturalBaseline) const {
    content_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void PopoverHost::size_allocate_vfunc(int width, int height, int baseline) {
    // The content is placed at 0,0 in full size, so a point in it has the same coordinates in the
    // host.
    content_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    for (auto* child = get_first_child(); child; child = child->get_next_sibling())
        if (auto* popover = dynamic_cast<Gtk::Popover*>(child); popover && popover->get_visible()) popover->present();
}

}  // namespace quenmar
