#pragma once
// The rows of the saved-links outline and the rules behind its gestures: which rows show for a tree,
// a filter and the open folders; the row menu; where a new folder goes; where a dropped entry lands.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "open/SavedLink.h"

namespace quenmar {

inline constexpr const char* kSavedFoldersExpansionDidChange = "SavedFoldersExpansionDidChange";

struct SavedLinkRow {
    SavedLink link;
    int level = 0;
    std::optional<std::string> parent;  // the folder holding the entry; nothing at the top level
    std::size_t index = 0;              // among the parent's shown entries
    bool expanded = false;
};

// Without a query: the tree, the children of open folders below them. With a query: the matching links
// only, flat, in depth-first order; a link matches by its title or else its address, ignoring case and
// diacritics.
std::vector<SavedLinkRow> savedLinkRows(const SavedLinkTree& tree, const std::string& query, const std::set<std::string>& openFolders);
bool savedLinkMatches(const SavedLink& link, const std::string& foldedQuery);

enum class SavedLinkMenuItem { openInNewTab, copyURL, separator, rename, newFolder, deleteEntry };
// The row menu for a row, or for the empty area (no row).
std::vector<SavedLinkMenuItem> savedLinkMenu(const SavedLinkRow* row, bool filtered, bool canCreateFolders);

// The folder a new folder made from a row's menu goes into: the row itself when it is a folder, the
// link's folder for a link, else the top level.
std::optional<std::string> newFolderParent(const SavedLinkRow* row);

// Where an entry dropped on a row (none: the empty area, appended at the top level) goes: into a folder
// at its end, or at a link's own place. Nothing when the drop is refused: an unknown entry, or a folder
// dropped into itself or anything inside it.
std::optional<SavedLinkPlace> savedLinkDropPlace(const SavedLinkTree& tree, const std::string& draggedID, const SavedLinkRow* target);

// The folders that stop existing when the entry goes (itself and every folder inside it).
std::vector<std::string> foldersGoneWith(const SavedLink& entry);
bool deletionNeedsConfirmation(const SavedLink& entry);

// The saved popover's height for the outline's top-level and shown rows: the rows up to a limit and
// room for the heading, or room for the empty text.
int savedPopoverHeight(int rootCount, int rowCount);
inline constexpr int kSavedPopoverWidth = 300;

}  // namespace quenmar
