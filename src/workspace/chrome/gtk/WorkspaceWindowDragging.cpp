/*
 * Gives parts of the window chrome the behaviour of a title bar. A double press goes from
 * handlePress() through doubleClickAction() to maximizing, minimizing or toggleFill(), whose
 * memory per window sits in one static map. A drag is handed over to the window system as a move.
 * The two windowButtonsFrame() versions work out where the window buttons lie in a view; the rules
 * they ask count y upwards, so values are flipped on the way in and out.
 */
#include "workspace/chrome/gtk/WorkspaceWindowDragging.h"

#include <gdk/x11/gdkx.h>

#include <map>

namespace quenmar::workspace_window_dragging {
namespace {

// The fill toggle's memory per window; an entry goes with its window.
std::map<const Gtk::Window*, WindowFillToggle>& fillToggles() {
    static std::map<const Gtk::Window*, WindowFillToggle> toggles;
    return toggles;
}

// Empty while the window has no surface or monitor. On X11 the desktop's work area is used, which
// leaves out panels; elsewhere it is the monitor's whole geometry.
std::optional<Rect> workArea(Gtk::Window& window) {
    auto surface = window.get_surface();
    auto display = window.get_display();
    if (!surface || !display) return std::nullopt;
    auto monitor = display->get_monitor_at_surface(surface);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    if (GDK_IS_X11_MONITOR(monitor->gobj())) gdk_x11_monitor_get_workarea(monitor->gobj(), &area);
    else {
        Gdk::Rectangle geometry;
        monitor->get_geometry(geometry);
        area = *geometry.gobj();
    }
    return Rect{static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width), static_cast<double>(area.height)};
}

}  // namespace

TitleBarDoubleClick doubleClickAction(const Gtk::Window& window) {
    std::optional<std::string> setting;
    if (auto settings = Gtk::Settings::get_for_display(const_cast<Gtk::Window&>(window).get_display())) {
        const Glib::ustring value = settings->property_gtk_titlebar_double_click().get_value();
        // An empty setting is passed on as none, leaving the choice to the rule.
        if (!value.empty()) setting = value.raw();
    }
    return titleBarDoubleClickAction(doubleClickSettingFromGtk(setting), window.is_fullscreen());
}

void performTitleBarDoubleClick(Gtk::Window& window) {
    switch (doubleClickAction(window)) {
        case TitleBarDoubleClick::zoom:
            if (window.is_maximized()) window.unmaximize();
            else window.maximize();
            break;
        case TitleBarDoubleClick::minimize:
            window.minimize();
            break;
        case TitleBarDoubleClick::fill:
            toggleFill(window);
            break;
        case TitleBarDoubleClick::nothing:
            break;
    }
}

void toggleFill(Gtk::Window& window) {
    auto& toggles = fillToggles();
    // Connected only when the window has no entry yet, so each window gets one handler. The map is
    // keyed by address: without the erase, a later window at the same address would inherit the
    // old memory.
    if (!toggles.count(&window)) window.signal_destroy().connect([&window] { fillToggles().erase(&window); });
    // Only the size can be given: a window's place is the window manager's.
    const auto area = workArea(window);
    const Rect current{0, 0, static_cast<double>(window.get_width()), static_cast<double>(window.get_height())};
    const auto visible = area ? std::optional<Rect>(Rect{0, 0, area->width, area->height}) : std::nullopt;
    const auto step = toggles[&window].toggle(current, visible, 1e9, 1e9, window.get_resizable());
    if (!step) return;
    // A maximized window keeps its maximized size, so that state has to end before the new size
    // can show.
    if (window.is_maximized()) window.unmaximize();
    window.set_default_size(static_cast<int>(step->frame.width), static_cast<int>(step->frame.height));
}

void handlePress(Gtk::GestureClick& gesture, int pressCount, double, double, Gtk::Widget& area) {
    auto* window = dynamic_cast<Gtk::Window*>(area.get_root());
    // Only the second press acts. A single press stays unclaimed for other gestures, and a third
    // in quick succession does not toggle again.
    if (!window || window->is_fullscreen() || pressCount != 2) return;
    gesture.set_state(Gtk::EventSequenceState::CLAIMED);
    performTitleBarDoubleClick(*window);
}

void moveWindowOnDrag(Gtk::Widget& area, Gtk::PropagationPhase phase, std::function<bool(double x, double y)> startsMove) {
    auto drag = Gtk::GestureDrag::create();
    drag->set_propagation_phase(phase);
    // The area owns the controller, so the reference to it is good for as long as the handler can
    // run. The gesture is a plain pointer, so that it does not keep itself alive.
    drag->signal_drag_update().connect([&area, gesture = drag.get(), startsMove = std::move(startsMove)](double dx, double dy) {
        double x = 0, y = 0;
        gesture->get_start_point(x, y);
        // startsMove is asked about where the press began, not where the pointer is now. With a
        // threshold of 8, an offset of (5, 3) is still a click and (9, 0) starts the move.
        if (!startsMove(x, y) || !gtk_drag_check_threshold(area.gobj(), 0, 0, int(dx), int(dy))) return;
        auto* window = dynamic_cast<Gtk::Window*>(area.get_root());
        auto toplevel = window ? std::dynamic_pointer_cast<Gdk::Toplevel>(window->get_surface()) : nullptr;
        auto device = gesture->get_current_event_device();
        if (!toplevel || !device || window->is_fullscreen()) return;
        double wx = 0, wy = 0, offsetX = 0, offsetY = 0;
        // begin_move() wants surface coordinates, so the point goes from the area to the window
        // and then by the window's offset in its surface.
        if (!area.translate_coordinates(*window, x, y, wx, wy)) return;
        window->get_surface_transform(offsetX, offsetY);
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        toplevel->begin_move(device, int(gesture->get_current_button()), wx + offsetX, wy + offsetY, gesture->get_current_event_time());
        // From here the window system holds the pointer and the release may not arrive, so the
        // gesture is reset by hand to be ready for the next press.
        gesture->reset();
    });
    area.add_controller(drag);
}

Gdk::Rectangle windowButtonsFrame(Gtk::Widget& view, bool ignoresFullScreen) {
    double baseX = 0, baseY = 0;
    auto* window = dynamic_cast<Gtk::Window*>(view.get_root());
    // Finds the content's top left corner as seen from the view; without a window or content it
    // stays at the view's own corner.
    if (auto* content = window ? window->get_child() : nullptr) content->translate_coordinates(view, 0, 0, baseX, baseY);
    const double height = view.get_height();
    // In upward coordinates the corner sits at (baseX, height - baseY); the frame converts back once.
    const Rect frame = quenmar::windowButtonsFrame(Point{baseX, height - baseY}, std::nullopt, Rect{}, ignoresFullScreen,
                                                   window && window->is_fullscreen());
    // In a view 40 high, a frame at y = 10 with height 14 comes out at 40 - 10 - 14 = 16 from the
    // top.
    return Gdk::Rectangle(static_cast<int>(frame.x), static_cast<int>(height - frame.y - frame.height), static_cast<int>(frame.width),
                          static_cast<int>(frame.height));
}

Gdk::Rectangle windowButtonsFrame(Gtk::Widget& view, Gtk::Widget* buttons, bool ignoresFullScreen) {
    graphene_rect_t r;
    // Missing or hidden buttons, or ones whose bounds cannot be expressed in the view, fall back
    // to the version that goes by the window's corner.
    if (!buttons || !buttons->get_visible() || !gtk_widget_compute_bounds(buttons->gobj(), view.gobj(), &r))
        return windowButtonsFrame(view, ignoresFullScreen);
    const double height = view.get_height();
    auto* window = dynamic_cast<Gtk::Window*>(view.get_root());
    const Rect frame = quenmar::windowButtonsFrame(Point{0, height}, Rect{r.origin.x, height - r.origin.y - r.size.height, r.size.width, r.size.height},
                                                   Rect{0, 0, double(view.get_width()), height}, ignoresFullScreen,
                                                   window && window->is_fullscreen());
    return Gdk::Rectangle(int(frame.x), int(height - frame.y - frame.height), int(frame.width), int(frame.height));
}

}  // namespace quenmar::workspace_window_dragging
