#pragma once
// The main menu: its menus and items, the action each item sends, and which items a generated
// single-site app leaves out. The toolkit side turns this into a menubar.
#include <optional>
#include <string>
#include <vector>

#include "base/SearchEngine.h"

namespace quenmar {

struct MainMenuEntry {
    enum class Kind { item, separator, searchEngineMenu, tabPlacementMenu, windowSizeMenu };
    Kind kind = Kind::item;
    std::string title;                 // localised
    std::string action;                // "app.newWorkspace", "win.goBack"
    std::optional<std::string> target; // string target of a stateful action
    std::string commandID;             // shortcut table id, empty when the item has no shortcut
    std::string identifier;            // stable name for tests and the menu-item outlets
};

struct MainMenuSection {
    std::string title;
    std::vector<MainMenuEntry> entries;
};

// The menus for the mode, items that do not apply already removed.
std::vector<MainMenuSection> mainMenu(bool isGeneratedApp);

struct SearchEngineMenuItem {
    std::string title;
    std::string rawValue;
    bool checked = false;
};
// The twelve engines in menu order; the custom one shows the template's host when it is usable.
std::vector<SearchEngineMenuItem> searchEngineMenuItems(const std::string& storedEngine, const std::string& customTemplate);

// The store's extensions category page.
std::string chromeWebStoreExtensionsURL();

}  // namespace quenmar
