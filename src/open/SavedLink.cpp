/*
 * Converts saved links to and from JSON, and looks up and edits entries of a tree by id. The
 * lookups and edits rest on forEachShown, which decides which entries count and gives each one a
 * path of raw positions from the top level down. entryAt and levelOf turn such a path back into a
 * reference into the tree. A path fits only the tree it was taken from, and only until that tree
 * changes, so each edit looks its paths up again. A move combines finding, removing and inserting,
 * and is tried on copies before the caller's tree is replaced.
 */
#include "open/SavedLink.h"

#include <functional>
#include <set>

#include "base/BrowserAddress.h"
#include "foundation/JsonConventions.h"

namespace quenmar {

OrderedJson JsonCoding<SavedLink>::encode(const SavedLink& link) {
    OrderedJson json = OrderedJson::object();
    json["id"] = link.id;
    json["title"] = link.title;
    if (link.url) json["url"] = link.url->str();
    // Written even when the list is empty, because the presence of children is what makes an entry
    // a folder.
    if (link.children) json["children"] = JsonCoding<SavedLinkTree>::encode(*link.children);
    return json;
}

SavedLink JsonCoding<SavedLink>::decode(const nlohmann::json& json) {
    using namespace stored_json;
    object(json, "saved link");
    SavedLink link;
    auto id = canonicalUuid(requiredString(json, "id"));
    if (!id) throw JsonDecodeError("invalid UUID for key \"id\"");
    link.id = *id;
    link.title = requiredString(json, "title");
    if (auto text = optionalString(json, "url")) {
        // Text that does not parse as an address fails the decoding. An address that parses but
        // has another scheme, such as ftp, is accepted here and only left out later by
        // forEachShown.
        auto url = Url::parse(*text);
        if (!url) throw JsonDecodeError("invalid URL for key \"url\"");
        link.url = std::move(*url);
    }
    if (const auto* children = field(json, "children", false)) link.children = JsonCoding<SavedLinkTree>::decode(*children);
    return link;
}

SavedLink makeSavedLink(std::string title, Url url) { return SavedLink{makeUuid(), std::move(title), std::move(url), std::nullopt}; }

SavedLink makeSavedFolder(std::string title) { return SavedLink{makeUuid(), std::move(title), std::nullopt, SavedLinkTree{}}; }

std::string savedPageKey(const Url& url) { return browser_address::normalizedKey(url); }

namespace {

using Path = std::vector<std::size_t>;

bool hasShownScheme(const SavedLink& link) {
    if (!link.url) return false;
    const auto& scheme = link.url->scheme();
    return scheme == "http" || scheme == "https" || scheme == "file";
}

// Visits the shown entries in depth-first pre-order with their raw paths; the visitor returns false to stop.
void forEachShown(const SavedLinkTree& tree, const std::function<bool(const SavedLink&, const Path&)>& visit) {
    // One set serves the whole tree, so an id met in one folder also hides a later entry with that
    // id in a different folder.
    std::set<std::string> seen;
    Path path;
    bool stopped = false;
    std::function<void(const SavedLinkTree&)> walk = [&](const SavedLinkTree& level) {
        for (std::size_t i = 0; i < level.size() && !stopped; ++i) {
            const auto& entry = level[i];
            // The id is claimed before the address is checked, so a link that is hidden for its
            // scheme still hides later entries with its id. A repeated folder is skipped together
            // with all its contents, as the walk does not go down into it.
            if (!seen.insert(entry.id).second) continue;
            if (!entry.isFolder() && !hasShownScheme(entry)) continue;
            // The position counts hidden siblings too: in a level holding a hidden entry, A and B,
            // the path of B ends in 2.
            path.push_back(i);
            if (!visit(entry, path)) stopped = true;
            if (!stopped && entry.isFolder()) walk(*entry.children);
            path.pop_back();
        }
    };
    walk(tree);
}

std::optional<Path> shownPath(const std::string& id, const SavedLinkTree& tree) {
    std::optional<Path> found;
    forEachShown(tree, [&](const SavedLink& entry, const Path& path) {
        if (entry.id == id) found = path;
        return !found;
    });
    return found;
}

// Follows every step but the last through the children: {2, 0} gives the first child of the third
// top-level entry. The path must not be empty, and each step before the last must lead to a
// folder, which holds for paths from forEachShown.
SavedLink& entryAt(SavedLinkTree& tree, const Path& path) {
    SavedLinkTree* level = &tree;
    for (std::size_t depth = 0; depth + 1 < path.size(); ++depth) level = &*(*level)[path[depth]].children;
    return (*level)[path.back()];
}

SavedLinkTree& levelOf(SavedLinkTree& tree, const Path& parentPath) {
    return parentPath.empty() ? tree : *entryAt(tree, parentPath).children;
}

// Raw indices of the shown entries directly inside the parent.
std::vector<std::size_t> shownChildren(const SavedLinkTree& tree, const Path& parentPath) {
    std::vector<std::size_t> indices;
    // Walks the whole tree rather than the one level, because whether a child is shown depends on
    // ids met earlier elsewhere. For the parent {2}, the path {2, 0} counts, while {2, 0, 1} is
    // too deep and {1, 0} has another beginning.
    forEachShown(tree, [&](const SavedLink&, const Path& path) {
        if (path.size() == parentPath.size() + 1 && std::equal(parentPath.begin(), parentPath.end(), path.begin())) {
            indices.push_back(path.back());
        }
        return true;
    });
    return indices;
}

}  // namespace

SavedLinkTree normalizeSavedLinks(const SavedLinkTree& tree) {
    SavedLinkTree result;
    std::vector<SavedLinkTree*> stack{&result};
    std::size_t depth = 0;
    forEachShown(tree, [&](const SavedLink& entry, const Path& path) {
        // The stack holds the output levels from the top down to the one being filled. Cutting it
        // to the path's length drops levels the walk has left, and must come before the push
        // below: growing a level may move its folders and leave pointers to their children
        // dangling.
        stack.resize(path.size());
        depth = path.size();
        SavedLink copy{entry.id, entry.title, std::nullopt, std::nullopt};
        // The copy of a folder starts empty and is filled by the later visits, so hidden
        // descendants are not carried over; an address stored on a folder is dropped.
        if (entry.isFolder()) copy.children = SavedLinkTree{};
        else copy.url = entry.url;
        stack[depth - 1]->push_back(std::move(copy));
        if (entry.isFolder()) stack.push_back(&*stack[depth - 1]->back().children);
        return true;
    });
    return result;
}

std::vector<SavedLink> flattenedLinks(const SavedLinkTree& tree) {
    std::vector<SavedLink> links;
    forEachShown(tree, [&](const SavedLink& entry, const Path&) {
        if (!entry.isFolder()) links.push_back(entry);
        return true;
    });
    return links;
}

std::vector<std::string> folderIDs(const SavedLinkTree& tree) {
    std::vector<std::string> ids;
    forEachShown(tree, [&](const SavedLink& entry, const Path&) {
        if (entry.isFolder()) ids.push_back(entry.id);
        return true;
    });
    return ids;
}

std::optional<SavedLink> findSavedLink(const std::string& id, const SavedLinkTree& tree) {
    auto path = shownPath(id, tree);
    if (!path) return std::nullopt;
    // entryAt needs a tree it may change, so it works on a copy, and the result is independent of
    // the caller's tree.
    auto copy = tree;
    return entryAt(copy, *path);
}

std::optional<SavedLinkPlace> locateSavedLink(const std::string& id, const SavedLinkTree& tree) {
    auto path = shownPath(id, tree);
    if (!path) return std::nullopt;
    Path parentPath(path->begin(), path->end() - 1);
    SavedLinkPlace place;
    if (!parentPath.empty()) place.parent = entryAt(const_cast<SavedLinkTree&>(tree), parentPath).id;
    const auto siblings = shownChildren(tree, parentPath);
    // Turns the raw position into one among shown siblings: with a hidden entry, A and B in the
    // level, B has raw position 2 and index 1. The search always finds it, since the path came
    // from the same walk.
    place.index = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), path->back()) - siblings.begin());
    return place;
}

std::optional<SavedLink> removeSavedLink(const std::string& id, SavedLinkTree& tree) {
    auto path = shownPath(id, tree);
    if (!path) return std::nullopt;
    auto& level = levelOf(tree, Path(path->begin(), path->end() - 1));
    // Moved out before the erase, which would otherwise destroy it. Hidden entries inside a folder
    // leave with it.
    SavedLink removed = std::move(level[path->back()]);
    level.erase(level.begin() + static_cast<std::ptrdiff_t>(path->back()));
    return removed;
}

// The entry's id should not be in the tree yet; otherwise only the first of the two in depth-first
// order is shown.
bool insertSavedLink(SavedLink entry, const std::optional<std::string>& parent, std::size_t index, SavedLinkTree& tree) {
    Path parentPath;
    if (parent) {
        auto path = shownPath(*parent, tree);
        if (!path || !entryAt(tree, *path).isFolder()) return false;
        parentPath = *path;
    }
    // Maps the shown index to a raw one. In a level of a hidden entry, A, another hidden entry and
    // B, the shown list is {1, 3}: index 1 inserts at raw 3, right before B, and index 2 inserts
    // at raw 4, the end.
    const auto shown = shownChildren(tree, parentPath);
    auto& level = levelOf(tree, parentPath);
    // Before the shown entry now at that index; past the end goes after everything, hidden entries included.
    const std::size_t raw = index < shown.size() ? shown[index] : level.size();
    level.insert(level.begin() + static_cast<std::ptrdiff_t>(raw), std::move(entry));
    return true;
}

bool renameSavedLink(const std::string& id, const std::string& title, SavedLinkTree& tree) {
    auto path = shownPath(id, tree);
    if (!path) return false;
    entryAt(tree, *path).title = title;
    return true;
}

bool removeLinks(const std::string& pageKey, SavedLinkTree& tree) {
    bool removedAny = false;
    // Taking a link out can bring a hidden twin of its id to light; a shown twin of the same page goes too.
    while (true) {
        std::vector<Path> doomed;
        forEachShown(tree, [&](const SavedLink& entry, const Path& path) {
            // The address can be read without a check because forEachShown passes no link without
            // one.
            if (!entry.isFolder() && savedPageKey(*entry.url) == pageKey) doomed.push_back(path);
            return true;
        });
        if (doomed.empty()) return removedAny;
        removedAny = true;
        // Later paths first, so that earlier ones stay valid.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
            auto& level = levelOf(tree, Path(it->begin(), it->end() - 1));
            level.erase(level.begin() + static_cast<std::ptrdiff_t>(it->back()));
        }
    }
}

namespace {

// The index counts the shown entries of the target parent while the moved entry is still in place.
// The entry is taken out before it is inserted again, so a failure in between would leave the tree
// without it; moveSavedLink therefore passes only copies.
bool applyMove(const std::string& id, const std::optional<std::string>& parent, std::size_t index, SavedLinkTree& tree) {
    const auto entry = findSavedLink(id, tree);
    const auto place = locateSavedLink(id, tree);
    if (!entry || !place) return false;
    if (parent) {
        if (*parent == id) return false;
        const auto target = findSavedLink(*parent, tree);
        if (!target || !target->isFolder()) return false;
        // A folder cannot go into one of its own descendants, which would leave the tree together
        // with it.
        if (entry->isFolder() && findSavedLink(*parent, *entry->children)) return false;
    }
    // Within one parent, taking the entry out shifts later siblings down by one. Moving A to index
    // 2 in A, B, C becomes index 1 in B, C and gives B, A, C.
    if (place->parent == parent && place->index < index) --index;
    auto taken = removeSavedLink(id, tree);
    return taken && insertSavedLink(std::move(*taken), parent, index, tree);
}

}  // namespace

bool moveSavedLink(const std::string& id, const std::optional<std::string>& parent, std::size_t index, SavedLinkTree& tree) {
    // The move runs first on the tree as shown, which gives the expected result, and then on the
    // raw tree, whose shown form must match it. An equal result, such as moving A to index 1 in A,
    // B, counts as no move.
    const auto before = normalizeSavedLinks(tree);
    auto expected = before;
    if (!applyMove(id, parent, index, expected) || expected == before) return false;
    auto edited = tree;
    // A move that would bring a hidden twin of a moved id to light (and hide the moved entry) is refused.
    if (!applyMove(id, parent, index, edited) || normalizeSavedLinks(edited) != expected) return false;
    tree = std::move(edited);
    return true;
}

}  // namespace quenmar
