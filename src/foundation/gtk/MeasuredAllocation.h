#pragma once
// A child placed by hand is measured at its size first, as GTK expects. A child never measured keeps its
// resize flag from before: a resize that one of its descendants queues while being laid out (a text view
// that wraps its new text) then stops at the child instead of reaching the window, the window draws
// before laying the child out again, and GTK warns of a child drawn without an allocation.
#include <gtkmm.h>

namespace quenmar {

inline void allocateMeasured(Gtk::Widget& child, const Gtk::Allocation& at) {
    int least = 0, wanted = 0, baseline = -1, naturalBaseline = -1;
    child.measure(Gtk::Orientation::HORIZONTAL, -1, least, wanted, baseline, naturalBaseline);
    child.measure(Gtk::Orientation::VERTICAL, at.get_width(), least, wanted, baseline, naturalBaseline);
    child.size_allocate(at, -1);
}

}  // namespace quenmar
