#pragma once
// The fixed table of commands whose keyboard shortcut the user can change.
#include <optional>
#include <string>
#include <vector>

#include "base/BrowserShortcut.h"

namespace quenmar {

struct BrowserShortcutCommand {
    std::string id;     // key of the stored overrides, ending of a menu item's identifier
    std::string title;  // localised
    std::string group;  // localised
    // The action selector of the menu item that performs the command ("newBrowserTab:"); none without a menu item.
    std::optional<std::string> action;
    std::optional<BrowserShortcut> defaultBinding;

    // The whole table in its order, built once (titles in the interface language of that moment).
    static const std::vector<BrowserShortcutCommand>& all();
    static const BrowserShortcutCommand* find(const std::string& id);
};

// The action name a GAction uses for an action selector: GAction names allow neither ":" nor "_",
// so "newBrowserTab:" is "newBrowserTab" and "__zoomIn:" is "zoomIn".
std::string actionNameForSelector(const std::string& selector);

}  // namespace quenmar
