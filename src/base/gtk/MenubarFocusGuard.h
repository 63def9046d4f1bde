#pragma once
// Keeps the keyboard focus out of the menu bar's titles. GTK 4.8 moves the focus to a title when the
// pointer passes over it and leaves it there when its menu closes with Escape, still highlighted: typing
// then goes to the menu bar, and a space opens a menu. While no menu is open, the focus goes back to the
// widget that had it. A title lit while none of the bar's menus is open and the pointer is elsewhere is
// put out.
#include <gtkmm.h>

namespace quenmar {

class MenubarFocusGuard {
public:
    explicit MenubarFocusGuard(Gtk::Window& window);
    ~MenubarFocusGuard();
    MenubarFocusGuard(const MenubarFocusGuard&) = delete;
    MenubarFocusGuard& operator=(const MenubarFocusGuard&) = delete;

private:
    void focusChanged();
    void settle();

    Gtk::Window& window_;
    GWeakRef lastFocus_;
    sigc::connection pending_;
    sigc::connection focusConnection_;
};

}  // namespace quenmar
