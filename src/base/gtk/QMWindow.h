#pragma once
// The workspace windows' window: keeps its built size until first shown, reports the modifier keys
// held while it is the active window, reports every key press before the focused widget sees it, and
// answers the menu bar's Edit and Window commands.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/WindowFrameLock.h"
#include "foundation/MainLoopStallLog.h"

namespace quenmar {

class MenubarFocusGuard;
class WindowStandardActions;

// The stored modifier bits (Shift 0x20000, Control 0x40000, Option 0x80000, Command 0x100000) of GDK state.
unsigned modifierFlagsFromGdk(Gdk::ModifierType state);

class QMWindow : public Gtk::ApplicationWindow {
public:
    QMWindow(int width, int height);
    ~QMWindow() override;

    // Called with the held modifiers (stored bit values); 0 unless the window is active.
    std::function<void(unsigned)> onModifierFlagsChanged;
    // Called with every key press (keyval, state) before the window handles it; never consumes it.
    std::function<void(guint, Gdk::ModifierType)> onKeyDown;

    WindowFrameLock& frameLock() { return frameLock_; }
    // Sizes the window unless the frame lock refuses.
    void setFrameSize(int width, int height);
    void reportModifiers(Gdk::ModifierType state);

private:
    // While modifiers are held, the keyboard's own state is read now and then: their release can land in a
    // popover or another window and never reach this one.
    void watchHeldModifiers();
    void frameBegins();
    void frameEnds();

    WindowFrameLock frameLock_;
    Gdk::ModifierType lastState_{};
    sigc::connection heldModifiersWatch_;
    std::unique_ptr<WindowStandardActions> standardActions_;
    std::unique_ptr<MenubarFocusGuard> menubarFocus_;
    // Drawing one of this window's frames, named in the stall log.
    std::optional<MainLoopSection> frameSection_;
};

}  // namespace quenmar
