#pragma once
// GTK 4.8 asks for a made-up motion event on the surface of the widget under the pointer whenever a window is
// laid out. A popover hidden while the pointer was on it (a page's menu closed with Escape, a row menu closed by
// its item) can still be that widget, and its hidden surface then gets such a motion: nothing is picked in it,
// so the hidden popover itself becomes the window's pointer target and every press goes to it, each new layout
// asking again, until the pointer moves. After such a motion the surface the popover came from is asked for
// one too, so the target is picked again where the pointer really is.
namespace quenmar {

// Once per process.
void repickPointerAfterHiddenPopovers();

}  // namespace quenmar
