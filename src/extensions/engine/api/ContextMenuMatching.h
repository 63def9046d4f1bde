#pragma once
// Which of an extension's context-menu items a right-click shows, and what onClicked tells about it.
// An item shows when one of its contexts applies to the place clicked and the document and target
// addresses match its patterns; "page" applies only where nothing more specific does.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/api/ContextMenusApi.h"

namespace quenmar {

// The place a menu opens for.
struct ContextMenuTarget {
    std::string pageUrl;
    std::string frameUrl;  // empty in the top frame
    std::string linkUrl;
    std::string srcUrl;
    std::string mediaType;  // "image", "video", "audio", or empty
    std::string selectionText;
    bool editable = false;
};

// One item to show, in creation order, with its shown children.
struct ContextMenuEntry {
    nlohmann::json id;
    std::string type = "normal";  // normal, checkbox, radio, separator
    std::string title;            // "%s" already replaced by the selection
    bool checked = false;
    bool enabled = true;
    std::vector<ContextMenuEntry> children;
};

// The entries of one extension in the menu; `submenuTitle` set when they sit under the extension's name.
struct ContextMenuSection {
    std::string recordId;
    std::string submenuTitle;
    std::vector<ContextMenuEntry> entries;
};

std::vector<ContextMenuEntry> contextMenuEntries(const std::vector<ExtensionContextMenuItems::Item>& items, const ContextMenuTarget& target);

// Each extension's own entries go under its name once there are several extensions or several entries.
struct ExtensionMenuEntries {
    std::string recordId;
    std::string name;
    std::vector<ContextMenuEntry> entries;
};
std::vector<ContextMenuSection> arrangeContextMenu(std::vector<ExtensionMenuEntries> extensions);

// Whether each item (by index) is checked: a checkbox as stored; in each run of radio items under one
// parent exactly one, the first when none was chosen.
std::vector<bool> contextMenuChecks(const std::vector<ExtensionContextMenuItems::Item>& items);
// The indices of the radio run the item at `index` belongs to (just itself for other items).
std::vector<std::size_t> contextMenuRadioRun(const std::vector<ExtensionContextMenuItems::Item>& items, std::size_t index);

// The onClicked info of an item chosen at the target.
nlohmann::json contextMenuClickInfo(const ExtensionContextMenuItems::Item& item, const ContextMenuTarget& target, bool wasChecked, bool checked);

}  // namespace quenmar
