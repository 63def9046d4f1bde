#include "workspace/gtk/WindowFrameMemory.h"

#include <algorithm>

#include "base/gtk/QMWindow.h"

namespace quenmar {
namespace {

// The frame made to fit the screen: no larger than the first monitor.
Rect fittedToScreen(Rect frame) {
    auto display = Gdk::Display::get_default();
    auto monitors = display ? display->get_monitors() : nullptr;
    if (!monitors || monitors->get_n_items() == 0) return frame;
    GdkRectangle area{};
    auto* monitor = g_list_model_get_item(G_LIST_MODEL(monitors->gobj()), 0);  // a new reference
    gdk_monitor_get_geometry(GDK_MONITOR(monitor), &area);
    g_object_unref(monitor);
    if (area.width > 0) frame.width = std::min(frame.width, static_cast<double>(area.width));
    if (area.height > 0) frame.height = std::min(frame.height, static_cast<double>(area.height));
    return frame;
}

}  // namespace

Rect WindowFrameMemory::current(Gtk::Window& window) const {
    Rect frame = known_.value_or(Rect{});
    if (auto* qm = dynamic_cast<QMWindow*>(&window)) {
        frame.x = qm->frameLock().current().x;
        frame.y = qm->frameLock().current().y;
    }
    // GTK keeps the default size in step with the user's resizes; the allocation can lag behind it.
    int width = 0, height = 0;
    window.get_default_size(width, height);
    if (width <= 0 || height <= 0) {
        width = window.get_width();
        height = window.get_height();
    }
    if (width > 0 && height > 0) {
        frame.width = width;
        frame.height = height;
    }
    return frame;
}

void WindowFrameMemory::restore(Gtk::Window& window, const std::string& stored) {
    const auto frame = rectFromString(stored);
    if (!frame || !(frame->width > 0) || !(frame->height > 0)) return;
    known_ = *frame;
    const auto fitted = fittedToScreen(*frame);
    // The lock keeps the position for the next save, since it cannot be applied.
    if (auto* qm = dynamic_cast<QMWindow*>(&window)) {
        auto& lock = qm->frameLock();
        const bool wasLocked = lock.isLocked();
        lock.setLocked(false);
        lock.setFrame(fitted);
        lock.setLocked(wasLocked);
    }
    window.set_default_size(static_cast<int>(fitted.width), static_cast<int>(fitted.height));
}

}  // namespace quenmar
