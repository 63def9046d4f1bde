#pragma once
// A window's frame as the session and an app's settings store it. GTK neither reports nor places a
// window's position, so the position a stored frame gave is kept and written back with the current size.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "foundation/JsonConventions.h"

namespace quenmar {

class WindowFrameMemory {
public:
    // The frame to store: the position last given with the window's size now.
    Rect current(Gtk::Window& window) const;
    // Sizes the window to a stored frame, no larger than the screen, and keeps its position; a frame
    // that does not parse or has no size changes nothing.
    void restore(Gtk::Window& window, const std::string& stored);

private:
    std::optional<Rect> known_;
};

}  // namespace quenmar
