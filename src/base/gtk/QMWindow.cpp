/*
 * A window that reports which modifier keys are held, times its frames and passes size changes
 * through a frame lock. Key events, changes of the window's active state and a timer all lead to
 * reportModifiers, which keeps the last state, calls onModifierFlagsChanged and starts or stops
 * the timer. The constructor also sets up the window's actions, the menu bar's focus guard and the
 * process-wide popover handling.
 */
#include "base/gtk/QMWindow.h"

#include <optional>

#include "base/gtk/MenubarFocusGuard.h"
#include "base/gtk/PopoverAnchorOnScreen.h"
#include "base/gtk/WindowStandardActions.h"
#include "foundation/Scheduler.h"

namespace quenmar {

// Bits without a flag here, such as Caps Lock or a mouse button, drop out. Ctrl+Shift gives
// 0x100000 | 0x20000 = 0x120000.
unsigned modifierFlagsFromGdk(Gdk::ModifierType state) {
    unsigned flags = 0;
    auto has = [state](Gdk::ModifierType bit) { return (state & bit) == bit; };
    if (has(Gdk::ModifierType::SHIFT_MASK)) flags |= 0x20000;
    if (has(Gdk::ModifierType::SUPER_MASK)) flags |= 0x40000;  // Control of the stored form is Super here
    if (has(Gdk::ModifierType::ALT_MASK)) flags |= 0x80000;
    if (has(Gdk::ModifierType::CONTROL_MASK)) flags |= 0x100000;  // Command is Ctrl
    return flags;
}

namespace {
constexpr unsigned kHeldModifiersCheckMilliseconds = 250;

// Left and right keys share one mask, and Meta counts as Alt. A key that is no modifier gives
// nothing, so its press or release causes no report of its own.
std::optional<Gdk::ModifierType> modifierOfKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return Gdk::ModifierType::SHIFT_MASK;
        case GDK_KEY_Control_L: case GDK_KEY_Control_R: return Gdk::ModifierType::CONTROL_MASK;
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R: return Gdk::ModifierType::ALT_MASK;
        case GDK_KEY_Super_L: case GDK_KEY_Super_R: return Gdk::ModifierType::SUPER_MASK;
        default: return std::nullopt;
    }
}
}  // namespace

// The section lives from here until frameEnds resets it; emplace first ends one that is still
// open.
void QMWindow::frameBegins() { frameSection_.emplace("window-frame"); }

void QMWindow::frameEnds() { frameSection_.reset(); }

QMWindow::QMWindow(int width, int height) : frameLock_(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)}) {
    set_default_size(width, height);
    set_show_menubar(true);
    standardActions_ = std::make_unique<WindowStandardActions>(*this);
    menubarFocus_ = std::make_unique<MenubarFocusGuard>(*this);
    keepPopoversOnScreen();
    showMenusAfterButtonRelease();
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            // Pressing Shift with Ctrl held arrives with Ctrl alone in the state; adding the mask
            // reports both. The handler returns false, so the press still travels on to the
            // focused widget.
            if (auto mask = modifierOfKey(keyval)) reportModifiers(state | *mask);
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
    // A modifier key's own press or release is not yet in its event's state (GTK 4.8): report the state with
    // the key pressed or without it released.
    keys->signal_key_released().connect([this](guint keyval, guint, Gdk::ModifierType state) {
        if (auto mask = modifierOfKey(keyval)) reportModifiers(state & ~*mask);
    });
    add_controller(keys);
    // A window's frames (layout, drawing) are named in the stall log: its first ones take long on a slow machine.
    signal_realize().connect([this] {
        // The frame clock is there only once the window is realized, so the handlers are connected
        // here and not in the constructor.
        auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
        if (!clock) return;
        // Tied to the window's object: nothing reaches a window that is gone.
        g_signal_connect_object(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer window) {
                                    // Wrapping the GTK object gives back its existing C++ object;
                                    // the cast yields null when that is no longer a QMWindow, as
                                    // during destruction.
                                    if (auto* self = dynamic_cast<QMWindow*>(Glib::wrap(GTK_WIDGET(window), false))) self->frameBegins();
                                }),
                                gobj(), GConnectFlags(0));
        g_signal_connect_object(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer window) {
                                    if (auto* self = dynamic_cast<QMWindow*>(Glib::wrap(GTK_WIDGET(window), false))) self->frameEnds();
                                }),
                                gobj(), GConnectFlags(0));
    });
    // Losing activity reports no modifiers. Regaining it reports the last known state, and if that
    // holds any, the watch corrects it against the keyboard.
    property_is_active().signal_changed().connect([this] { reportModifiers(lastState_); });
    signal_map().connect([this] {
        frameLock_.scheduleUnlock(MainLoopScheduler::shared(), [this](const Rect& frame) {
            set_default_size(static_cast<int>(frame.width), static_cast<int>(frame.height));
        });
    });
}

// The timer's callback uses this window, so it must not outlive it.
QMWindow::~QMWindow() { heldModifiersWatch_.disconnect(); }

void QMWindow::setFrameSize(int width, int height) {
    Rect frame = frameLock_.current();
    frame.width = width;
    frame.height = height;
    // On false the default size stays as it is.
    if (!frameLock_.setFrame(frame)) return;
    set_default_size(width, height);
}

// The state is stored even while the window is inactive and the flags go out as 0, so that a later
// activation can report it again.
void QMWindow::reportModifiers(Gdk::ModifierType state) {
    lastState_ = state;
    const unsigned flags = is_active() ? modifierFlagsFromGdk(state) : 0;
    if (onModifierFlagsChanged) onModifierFlagsChanged(flags);
    if (flags) watchHeldModifiers();
    else heldModifiersWatch_.disconnect();
}

// Polls the keyboard while modifiers are held, since a key released while another window has the
// keyboard sends no release here. A watch already running is kept, so repeated reports do not put
// off its next check.
void QMWindow::watchHeldModifiers() {
    if (heldModifiersWatch_.connected()) return;
    heldModifiersWatch_ = Glib::signal_timeout().connect(
        [this] {
            auto seat = get_display()->get_default_seat();
            auto keyboard = seat ? seat->get_keyboard() : Glib::RefPtr<Gdk::Device>();
            if (!keyboard) return false;
            const auto held = keyboard->get_modifier_state();
            // Compared as flags, so a change of Caps Lock or a mouse button alone does not count
            // as a difference.
            if (modifierFlagsFromGdk(held) == modifierFlagsFromGdk(lastState_)) return true;
            // A new watch may start from the report: this one ends either way.
            heldModifiersWatch_ = sigc::connection();
            // If Ctrl+Shift was reported and only Ctrl is still held, this reports 0x100000 and
            // starts a new watch, which the cleared connection allows.
            reportModifiers(held);
            return false;
        },
        kHeldModifiersCheckMilliseconds);
}

}  // namespace quenmar
