/*
 * Runs a small volume slider and the control that hosts it. Arrow keys and drags both end in
 * setValue(), which clamps, and then in onAction, which the control passes on as onChange with the
 * value and whether a drag is still going. The tab's own volume comes in through update(), which
 * calls setValue() without onAction and so is not echoed back. While the control is mapped, a
 * timer polls the pointer and calls onDismiss when the watch decides the time has come.
 */
#include "workspace/chrome/gtk/WorkspaceVolumeControl.h"

#include <cmath>
#include <optional>

#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"
#include "foundation/Scheduler.h"
#include "workspace/chrome/TabSummaryTexts.h"
#include "workspace/chrome/gtk/ChromeDrawing.h"

namespace quenmar {
namespace {

// The arrow keys step the volume as the accessibility increment and decrement do; with a modifier held
// the key is left to others.
std::optional<double> volumeKeyStep(guint keyval, Gdk::ModifierType state) {
    const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                           Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::META_MASK;
    // Caps Lock and Num Lock are not in the mask, so they do not stop the arrow keys.
    if ((state & modifiers) != Gdk::ModifierType{}) return std::nullopt;
    switch (keyval) {
        case GDK_KEY_Right: case GDK_KEY_KP_Right: case GDK_KEY_Up: case GDK_KEY_KP_Up: return 0.1;
        case GDK_KEY_Left: case GDK_KEY_KP_Left: case GDK_KEY_Down: case GDK_KEY_KP_Down: return -0.1;
        default: return std::nullopt;
    }
}

// A rectangle in y-upwards coordinates as GTK draws it, in a widget of the given height.
Rect downwards(const Rect& r, double height) { return Rect{r.x, height - r.y - r.height, r.width, r.height}; }

}  // namespace

// MARK: Slider

WorkspaceVolumeSlider::WorkspaceVolumeSlider() {
    set_name("tab-volume-slider");
    // Reached with Tab, never by a click: pressing the slider leaves the keyboard focus where it was.
    set_focusable(true);
    set_focus_on_click(false);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto step = volumeKeyStep(keyval, state);
            // Returning false lets the key travel on to other handlers, also while the slider is
            // insensitive.
            if (!step || !is_sensitive()) return false;
            if (*step > 0) increment();
            else decrement();
            return true;
        },
        false);
    add_controller(keys);
    // The focus ring is part of the snapshot, so gaining or losing focus needs a redraw.
    property_has_focus().signal_changed().connect([this] { queue_draw(); });
    auto drag = Gtk::GestureDrag::create();
    drag->set_button(GDK_BUTTON_PRIMARY);
    // The gesture is captured as a plain pointer: a RefPtr held by its own handler would keep it
    // alive for ever.
    drag->signal_drag_begin().connect([this, gesture = drag.get()](double x, double y) {
        if (!is_sensitive()) return;
        // The slider owns the press: the row it sits in must not take it as a click on the row.
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        // Measured once at the press and reused for the whole drag, so the pointer keeps its hold
        // on the knob. The geometry counts y from the bottom edge, hence the flip.
        grabOffset_ = geometry().grabOffset(x, upwards(y), value_);
        pressX_ = x;
        isTracking_ = true;
        // The press itself already sets and reports a value, before any movement.
        setValueFromPointer(x);
    });
    drag->signal_drag_update().connect([this](double dx, double) {
        // The gesture gives offsets from the press, not positions: pressed at 20 and moved by 15
        // means x = 35.
        if (isTracking_) setValueFromPointer(pressX_ + dx);
    });
    drag->signal_drag_end().connect([this](double dx, double) {
        if (!isTracking_) return;
        // Cleared before the last report, so the receiver sees isTracking() false and can tell a
        // drag's final value from the steps before it.
        isTracking_ = false;
        setValueFromPointer(pressX_ + dx);
    });
    drag->signal_cancel().connect([this](Gdk::EventSequence*) {
        // The press ended without a release of its own: one last report, no longer tracking.
        if (!isTracking_) return;
        // Clearing the flag here and in the drag-end handler means that whichever signal comes
        // first makes the final report and the other does nothing.
        isTracking_ = false;
        if (onAction) onAction();
    });
    add_controller(drag);
    appearance_ = AppearanceMonitor::shared().signalChanged().connect([this](Appearance) { queue_draw(); });
}

// The monitor is shared and its handler holds this slider's pointer, so the connection has to be
// cut before the slider goes.
WorkspaceVolumeSlider::~WorkspaceVolumeSlider() { appearance_.disconnect(); }

VolumeSliderGeometry WorkspaceVolumeSlider::geometry() const {
    return VolumeSliderGeometry{Rect{0, 0, static_cast<double>(get_width()), static_cast<double>(get_height())}};
}

void WorkspaceVolumeSlider::setValue(double value) {
    const double clamped = clampedVolume(value);
    if (clamped == value_) return;
    value_ = clamped;
    // The property list is variadic and ends with -1.
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, value_, -1);
    queue_draw();
}

void WorkspaceVolumeSlider::setValueFromPointer(double x) {
    setValue(geometry().valueAt(x, grabOffset_));
    if (onAction) onAction();
}

void WorkspaceVolumeSlider::step(double amount) {
    setValue(steppedVolume(value_, amount));
    if (onAction) onAction();
}
void WorkspaceVolumeSlider::increment() { step(0.1); }
void WorkspaceVolumeSlider::decrement() { step(-0.1); }

void WorkspaceVolumeSlider::setAccessibleValueText(const std::string& valueText) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, valueText.c_str(), -1);
}

void WorkspaceVolumeSlider::setAccessibleText(const std::string& label, const std::string& valueText) {
    // The limits are written 0.0 and 1.0 because variadic arguments are not converted: GTK reads
    // doubles here, and a plain 0 or 1 would be passed as an int.
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), GTK_ACCESSIBLE_PROPERTY_VALUE_MIN,
                                   0.0, GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, 1.0, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, value_,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, valueText.c_str(), -1);
}

void WorkspaceVolumeSlider::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                          int& naturalBaseline) const {
    minimum = orientation == Gtk::Orientation::HORIZONTAL ? 36 : 16;
    natural = orientation == Gtk::Orientation::HORIZONTAL ? 80 : 16;
    minimumBaseline = naturalBaseline = -1;
}

void WorkspaceVolumeSlider::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double height = get_height();
    if (get_width() <= 0 || height <= 0) return;
    const auto g = geometry();
    const auto text = ThemeColors::color("text", AppearanceMonitor::shared().appearance());
    auto cairo = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    // In a widget 16 high, a rectangle at y = 2 with height 4, counted from the bottom, is drawn
    // at 16 - 2 - 4 = 10 from the top.
    const Rect track = downwards(g.track(), height);
    const Rect knob = downwards(g.knob(value_), height);
    chrome_drawing::roundedRect(cairo, track.x, track.y, track.width, track.height, 2);
    cairo->set_source_rgba(text.red, text.green, text.blue, 0.15);
    cairo->fill();
    // The filled part ends under the knob's centre: with the track at 2 and a 12-wide knob at 30
    // it is 30 + 6 - 2 = 34 long.
    const double filled = knob.x + knob.width / 2 - track.x;
    if (filled > 0) {
        chrome_drawing::roundedRect(cairo, track.x, track.y, filled, track.height, 2);
        cairo->set_source_rgba(text.red, text.green, text.blue, 0.55);
        cairo->fill();
    }
    // The knob over a soft shadow half a point below it.
    cairo->save();
    chrome_drawing::roundedRect(cairo, knob.x, knob.y + 0.5, knob.width, knob.height, knob.height / 2);
    cairo->set_source_rgba(0, 0, 0, 0.3 / 2);
    cairo->fill();
    chrome_drawing::roundedRect(cairo, knob.x, knob.y, knob.width, knob.height, knob.height / 2);
    cairo->set_source_rgb(1, 1, 1);
    cairo->fill();
    cairo->restore();
    // Reached by keyboard: a ring around the knob shows where the arrow keys act.
    if (has_visible_focus()) {
        const auto accent = ThemeColors::color("accent", AppearanceMonitor::shared().appearance());
        // Grown by 1.5 on each side, with the radius grown equally so the ring stays parallel to
        // the knob: a knob 12 high gets a ring 15 high with radius 7.5.
        chrome_drawing::roundedRect(cairo, knob.x - 1.5, knob.y - 1.5, knob.width + 3, knob.height + 3, knob.height / 2 + 1.5);
        cairo->set_source_rgba(accent.red, accent.green, accent.blue, 0.8);
        cairo->set_line_width(1.5);
        cairo->stroke();
    }
}

// MARK: Control

WorkspaceVolumeControl::WorkspaceVolumeControl() {
    set_name("tab-volume");
    slider_.set_parent(*this);
    slider_.onAction = [this] {
        // Rounded to whole percents for the spoken text only, 0.554 becoming 0.55; onChange gets
        // the unrounded value.
        slider_.setAccessibleValueText(percentText(std::round(slider_.value() * 100) / 100).value_or(""));
        if (onChange) onChange(slider_.value(), slider_.isTracking());
    };
    // Polling is tied to being mapped, so a hidden control costs no timer.
    signal_map().connect([this] { startWatch(); });
    signal_unmap().connect([this] { stopWatch(); });
}

WorkspaceVolumeControl::~WorkspaceVolumeControl() {
    // The timer's handler holds this object, so it must end here. The slider is a member and has
    // to be unparented before it is destroyed.
    stopWatch();
    slider_.unparent();
}

void WorkspaceVolumeControl::update(double volume, bool isMuted, const std::string& title) {
    // The rule may return nothing, and then the slider keeps its value.
    if (auto value = volumeSliderUpdate(slider_.value(), volume, isMuted)) slider_.setValue(*value);
    // A muted tab is announced as zero, whatever its stored volume.
    const double target = isMuted ? 0 : clampedVolume(volume);
    slider_.setAccessibleText(volumeAccessibilityLabel(title), percentText(target).value_or(""));
}

void WorkspaceVolumeControl::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                                           int& naturalBaseline) const {
    const_cast<WorkspaceVolumeSlider&>(slider_).measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void WorkspaceVolumeControl::size_allocate_vfunc(int width, int height, int baseline) {
    slider_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

void WorkspaceVolumeControl::startWatch() {
    // Ending an earlier timer first keeps a second start from leaving two running; the reset lets
    // the watch begin afresh.
    stopWatch();
    watch_.reset();
    timer_ = Glib::signal_timeout().connect(
        [this] {
            checkPointer();
            return true;
        },
        static_cast<unsigned>(VolumePointerWatch::kInterval * 1000));
    // Checks at once instead of waiting for the first tick. It has to follow the connect, since
    // checkPointer() returns early without a live timer.
    checkPointer();
}

void WorkspaceVolumeControl::stopWatch() { timer_.disconnect(); }

void WorkspaceVolumeControl::checkPointer() {
    auto* parent = get_parent();
    auto* native = get_native();
    if (!parent || !native || !timer_.connected()) return;
    auto surface = native->get_surface();
    auto seat = get_display()->get_default_seat();
    auto pointer = seat ? seat->get_pointer() : Glib::RefPtr<Gdk::Device>();
    if (!surface || !pointer) return;
    double x = 0, y = 0;
    Gdk::ModifierType mask{};
    surface->get_device_position(pointer, x, y, mask);
    double offsetX = 0, offsetY = 0;
    native->get_surface_transform(offsetX, offsetY);
    graphene_rect_t bounds;
    bool inside = false;
    // Tests the parent's bounds, the row, and not just the slider's. If they cannot be computed,
    // the pointer counts as outside.
    if (gtk_widget_compute_bounds(parent->gobj(), GTK_WIDGET(native->gobj()), &bounds)) {
        // The device position is relative to the surface, which may be larger than the window
        // widget, by its shadow for one. With an offset of 20, a surface x of 120 is 100 in the
        // window.
        const double px = x - offsetX, py = y - offsetY;
        inside = px >= bounds.origin.x && py >= bounds.origin.y && px < bounds.origin.x + bounds.size.width &&
                 py < bounds.origin.y + bounds.size.height;
    }
    const auto buttons = Gdk::ModifierType::BUTTON1_MASK | Gdk::ModifierType::BUTTON2_MASK | Gdk::ModifierType::BUTTON3_MASK;
    const bool buttonDown = static_cast<unsigned>(mask & buttons) != 0;
    if (watch_.check(SystemClock::shared().now(), inside, buttonDown)) {
        // Stopped before the call, so one stay on screen brings one dismissal; the next map starts
        // the watch again.
        stopWatch();
        if (onDismiss) onDismiss();
    }
}

}  // namespace quenmar
