#pragma once
// Draws a child that fades out towards its right edge, as a label does before the buttons laid over it.
#include <gtkmm.h>

namespace quenmar {

// The child drawn fully up to `start` and not at all from `end` (fractions of its width), fading in
// between.
void snapshotChildFading(Gtk::Widget& parent, Gtk::Widget& child, double start, double end,
                         const Glib::RefPtr<Gtk::Snapshot>& snapshot);

}  // namespace quenmar
