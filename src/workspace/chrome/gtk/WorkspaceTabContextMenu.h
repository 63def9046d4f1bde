#pragma once
// The context menu of a tab or pinned site as a menu model: one section per group of entries, submenus
// as submenus, and items that send window actions with the row's id (and a schedule tag), showing the
// user's shortcut where the entry names a rebindable command.
#include <gtkmm.h>

#include <string>
#include <vector>

#include "workspace/TabMenuItems.h"

namespace quenmar {

// The items send actions of the group inserted under `prefix` (the window's by default).
Glib::RefPtr<Gio::Menu> makeTabContextMenuModel(const std::vector<TabMenuEntry>& entries, const std::string& targetID,
                                                const std::string& prefix = "win");

}  // namespace quenmar
