#pragma once
// Gives menu items the user's shortcuts. A menu item that performs a command of the shortcut table is
// tagged with the attribute "id" = "browser-shortcut.<command id>", shows the effective binding in its
// "accel" attribute, and the application's accelerators for its action follow the menu.
#include <gtkmm.h>

#include <string>

#include "base/BrowserShortcuts.h"

namespace quenmar::shortcut_menus {

inline constexpr const char* kIdentifierAttribute = "id";

// Tags an item that is being built and gives it the command's effective binding; unknown ids leave it untouched.
void bind(const Glib::RefPtr<Gio::MenuItem>& item, const std::string& commandID,
          BrowserShortcuts& shortcuts = BrowserShortcuts::shared());

// Walks the menu and its submenus and sections, binds every item that belongs to a command, then sets the
// application's accelerators of every action in the menu to the accelerators its items show.
void apply(const Glib::RefPtr<Gio::Menu>& menu, Gtk::Application& application,
           BrowserShortcuts& shortcuts = BrowserShortcuts::shared());

// Applies now and again after every change of the shortcuts, for as long as the menu and the
// application exist.
void install(const Glib::RefPtr<Gio::Menu>& menu, Gtk::Application& application,
             BrowserShortcuts& shortcuts = BrowserShortcuts::shared());

// A string attribute of a menu model's item ("label", "action", …).
std::optional<std::string> stringAttribute(GMenuModel* model, int index, const char* name);

// The action selector an item's action stands for: "win.goBack" -> "goBack:", "app.zoomIn" -> "__zoomIn:".
std::optional<std::string> selectorForAction(const std::string& actionName);

}  // namespace quenmar::shortcut_menus
