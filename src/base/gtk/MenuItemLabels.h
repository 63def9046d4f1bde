#pragma once
// Titles of menu items that follow the state of the program ("Reopen Last Closed Window", "Hide Sidebar").
#include <gio/gio.h>

#include <string>

namespace quenmar {

// Gives the first item that performs the action (depth first) the label; false when no item does.
bool setMenuItemLabel(GMenuModel* menu, const std::string& action, const std::string& label);

}  // namespace quenmar
