/*
 * Passes key presses and modifier changes to optional callbacks without consuming them, and routes
 * size changes through a frame lock before they become the window's default size.
 */
#include "app/gtk/QMWindow.h"

#include "foundation/Scheduler.h"

namespace quenmar {

// Ctrl+Shift gives 0x100000 | 0x20000 = 0x120000; bits not tested here, such as Caps Lock, are
// dropped.
unsigned modifierFlagsFromGdk(Gdk::ModifierType state) {
    unsigned flags = 0;
    auto has = [state](Gdk::ModifierType bit) { return (state & bit) == bit; };
    if (has(Gdk::ModifierType::SHIFT_MASK)) flags |= 0x20000;
    if (has(Gdk::ModifierType::SUPER_MASK)) flags |= 0x40000;  // Control of the stored form is Super here
    if (has(Gdk::ModifierType::ALT_MASK)) flags |= 0x80000;
    if (has(Gdk::ModifierType::CONTROL_MASK)) flags |= 0x100000;  // Command is Ctrl
    return flags;
}

QMWindow::QMWindow(int width, int height) : frameLock_(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)}) {
    set_default_size(width, height);
    set_show_menubar(true);
    auto keys = Gtk::EventControllerKey::create();
    // Capture runs from the window down to the focused widget, so onKeyDown sees a key even if
    // that widget would consume it.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            if (onKeyDown) onKeyDown(keyval, state);
            return false;
        },
        false);
    keys->signal_modifiers().connect(
        [this](Gdk::ModifierType state) {
            reportModifiers(state);
            return false;
        },
        false);
    add_controller(keys);
    // Deactivation reports 0, so the listener keeps no modifier held; reactivation repeats the
    // last state seen.
    property_is_active().signal_changed().connect([this] { reportModifiers(lastState_); });
    signal_map().connect([this] {
        frameLock_.scheduleUnlock(MainLoopScheduler::shared(), [this](const Rect& frame) {
            set_default_size(static_cast<int>(frame.width), static_cast<int>(frame.height));
        });
    });
}

void QMWindow::setFrameSize(int width, int height) {
    Rect frame = frameLock_.current();
    frame.width = width;
    frame.height = height;
    // On false the default size stays as it is; the unlock callback set up on map applies the
    // frame it receives.
    if (!frameLock_.setFrame(frame)) return;
    set_default_size(width, height);
}

void QMWindow::reportModifiers(Gdk::ModifierType state) {
    lastState_ = state;
    if (onModifierFlagsChanged) onModifierFlagsChanged(is_active() ? modifierFlagsFromGdk(state) : 0);
}

}  // namespace quenmar
