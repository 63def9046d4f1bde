#pragma once
// Tooltips stay off an open menu or popover. GTK hides a tooltip on a press, but shows the one of the
// widget under the pointer again while the menu that press opened is on screen, and it looks for a tooltip
// from a popover's items up through the widget the popover was opened from: a row's tooltip lay over its
// own menu, a button's over the top of its popover.
#include <gtkmm.h>

namespace quenmar::PopoverTooltips {

// While the popover is open, quiet widgets outside it show no tooltip; one on screen goes as it opens.
void track(Gtk::Popover& popover);
// The widget shows its tooltip only while no tracked popover outside it is open. Calling it again for the
// same widget changes nothing.
void quietWhilePopoverOpen(Gtk::Widget& widget);

}  // namespace quenmar::PopoverTooltips
