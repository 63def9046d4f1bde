#pragma once
// Hover tracking and child placement shared by the hand-made rows and strips.
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "foundation/JsonConventions.h"

namespace quenmar {

// Calls hovered(true) when the pointer enters or moves over the widget and hovered(false) when it leaves.
inline void trackHover(Gtk::Widget& widget, std::function<void(bool)> hovered) {
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([hovered](double, double) { hovered(true); });
    motion->signal_leave().connect([hovered] { hovered(false); });
    // After a menu held the pointer GTK may still count it inside and send no enter when it comes back.
    motion->signal_motion().connect([hovered](double, double) { hovered(true); });
    widget.add_controller(motion);
}

// Gives a child a frame reckoned with y upwards in a parent of the given height (never below the
// child's minimum size).
inline void allocateFlipped(Gtk::Widget& widget, const Rect& frame, int parentHeight) {
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    widget.measure(Gtk::Orientation::VERTICAL, -1, minH, natH, b1, b2);
    const int y = int(std::lround(parentHeight - frame.y - frame.height));
    widget.size_allocate(Gtk::Allocation(int(std::lround(frame.x)), y, std::max(int(std::lround(frame.width)), minW),
                                         std::max(int(std::lround(frame.height)), minH)),
                         -1);
}

// Places a shown child at its frame; a hidden one needs no allocation.
inline void placeIfShown(Gtk::Widget& widget, const Rect& frame, int parentHeight) {
    if (widget.get_visible()) allocateFlipped(widget, frame, parentHeight);
}

// A child that may have no frame: without one it is left out of drawing. Child visibility, unlike the
// widget's own, queues no resize from inside the parent's layout.
inline void placeOrLeaveOut(Gtk::Widget& widget, const std::optional<Rect>& frame, int parentHeight) {
    widget.set_child_visible(frame.has_value());
    if (frame) allocateFlipped(widget, *frame, parentHeight);
}

}  // namespace quenmar
