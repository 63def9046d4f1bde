/*
 * Turns a saved tree into the flat list of outline rows, and works out what the row menu, a new
 * folder, a drop and a deletion should do. The functions keep no state; the caller passes in the
 * tree, the query and the open folders. Rows and drop places are computed on the normalized tree,
 * so their indices count shown entries, as moveSavedLink and insertSavedLink expect.
 */
#include "open/SavedLinkOutline.h"

#include <algorithm>

#include "open/FoldedText.h"

namespace quenmar {

namespace {

void appendTree(const SavedLinkTree& entries, int level, const std::optional<std::string>& parent, const std::set<std::string>& openFolders,
                std::vector<SavedLinkRow>& rows) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // An open folder inside a closed one adds no rows, but its id stays in the set, so it is
        // open again when the outer folder is.
        const bool open = entry.isFolder() && openFolders.count(entry.id) > 0;
        rows.push_back(SavedLinkRow{entry, level, parent, i, open});
        if (open) appendTree(*entry.children, level + 1, entry.id, openFolders, rows);
    }
}

void appendMatches(const SavedLinkTree& entries, const std::optional<std::string>& parent, const std::string& foldedQuery,
                   std::vector<SavedLinkRow>& rows) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // Folders are searched but never become rows themselves. A match is at level 0 yet keeps
        // its real parent and index.
        if (entry.isFolder()) appendMatches(*entry.children, entry.id, foldedQuery, rows);
        else if (savedLinkMatches(entry, foldedQuery)) rows.push_back(SavedLinkRow{entry, 0, parent, i, false});
    }
}

// Climbs from the folder to the top level, counting the folder itself. With C in B and B in A,
// asking about C and A visits C, B and A and answers true; the top level is inside nothing.
bool isInside(const SavedLinkTree& tree, std::optional<std::string> folder, const std::string& ancestor) {
    while (folder) {
        if (*folder == ancestor) return true;
        auto place = locateSavedLink(*folder, tree);
        if (!place) return false;
        folder = place->parent;
    }
    return false;
}

}  // namespace

// Only the link's own text is folded here; the query must have been folded by the caller, as
// savedLinkRows does.
bool savedLinkMatches(const SavedLink& link, const std::string& foldedQuery) {
    if (containsFolded(foldCaseAndDiacritics(link.title), foldedQuery)) return true;
    return link.url && containsFolded(foldCaseAndDiacritics(link.url->str()), foldedQuery);
}

std::vector<SavedLinkRow> savedLinkRows(const SavedLinkTree& tree, const std::string& query, const std::set<std::string>& openFolders) {
    std::vector<SavedLinkRow> rows;
    const auto shown = normalizeSavedLinks(tree);
    if (query.empty()) appendTree(shown, 0, std::nullopt, openFolders, rows);
    else appendMatches(shown, std::nullopt, foldCaseAndDiacritics(query), rows);
    return rows;
}

std::vector<SavedLinkMenuItem> savedLinkMenu(const SavedLinkRow* row, bool filtered, bool canCreateFolders) {
    std::vector<SavedLinkMenuItem> items;
    if (row && row->link.url && !row->link.isFolder()) {
        items.insert(items.end(), {SavedLinkMenuItem::openInNewTab, SavedLinkMenuItem::copyURL, SavedLinkMenuItem::separator});
    }
    if (row) items.push_back(SavedLinkMenuItem::rename);
    // Left out under a filter, whose rows are links only, so a new folder would not appear. For
    // the empty area the menu is then empty.
    if (!filtered && canCreateFolders) items.push_back(SavedLinkMenuItem::newFolder);
    if (row) items.insert(items.end(), {SavedLinkMenuItem::separator, SavedLinkMenuItem::deleteEntry});
    return items;
}

std::optional<std::string> newFolderParent(const SavedLinkRow* row) {
    if (!row) return std::nullopt;
    if (row->link.isFolder()) return row->link.id;
    return row->parent;
}

std::optional<SavedLinkPlace> savedLinkDropPlace(const SavedLinkTree& tree, const std::string& draggedID, const SavedLinkRow* target) {
    const auto shown = normalizeSavedLinks(tree);
    if (!findSavedLink(draggedID, shown)) return std::nullopt;
    SavedLinkPlace place;
    if (!target) {
        place.index = shown.size();
    } else if (target->link.isFolder()) {
        const auto folder = findSavedLink(target->link.id, shown);
        if (!folder) return std::nullopt;
        place = SavedLinkPlace{folder->id, folder->children->size()};
    } else {
        const auto at = locateSavedLink(target->link.id, shown);
        if (!at) return std::nullopt;
        // The index still counts the dragged entry, which is what moveSavedLink expects. In A, B,
        // C, dropping A on C gives index 2 and the move ends as B, A, C.
        place = *at;
    }
    // Checking the parent covers a folder dropped on itself, on a folder inside it, or on a link
    // inside it.
    if (isInside(shown, place.parent, draggedID)) return std::nullopt;
    return place;
}

// Wrapped in a tree of one entry so that the walk includes the entry itself; a link gives an empty
// list.
std::vector<std::string> foldersGoneWith(const SavedLink& entry) { return folderIDs(SavedLinkTree{entry}); }

bool deletionNeedsConfirmation(const SavedLink& entry) { return entry.isFolder() && !entry.children->empty(); }

int savedPopoverHeight(int rootCount, int rowCount) {
    constexpr int kRowHeight = 30, kMostRows = 420, kHeading = 48, kEmpty = 112;
    if (rootCount <= 0) return kEmpty;
    // kMostRows limits the height, not the number of rows: 3 rows give 90 + 48 = 138, while 20
    // rows would need 600, are held at 420 and give 468.
    return std::min(rowCount * kRowHeight, kMostRows) + kHeading;
}

}  // namespace quenmar
