#pragma once
// The saved links: a tree of addresses and named folders ("saved.json").
//
// The file may hold entries that are never shown (a repeated id, a link without address or with a scheme
// other than http, https or file). The tree functions below see only the shown entries, so that an edit
// made on a raw tree from the file acts on the entry the person sees and leaves hidden entries in place.
// On a tree without hidden entries they are the plain tree operations.
#include <optional>
#include <string>
#include <vector>

#include "data/StoredJson.h"
#include "foundation/Url.h"

namespace quenmar {

struct SavedLink {
    std::string id;  // canonical upper-case UUID text
    std::string title;
    std::optional<Url> url;
    // Present (possibly empty) exactly for a folder.
    std::optional<std::vector<SavedLink>> children;

    bool isFolder() const { return children.has_value(); }
    bool operator==(const SavedLink&) const = default;
};

using SavedLinkTree = std::vector<SavedLink>;

template <>
struct JsonCoding<SavedLink> {
    static OrderedJson encode(const SavedLink& link);
    static SavedLink decode(const nlohmann::json& json);
};

SavedLink makeSavedLink(std::string title, Url url);
SavedLink makeSavedFolder(std::string title);

// The tree as shown: the first entry of each id (depth first, an entry before its children), folders
// without address, links only with an http, https or file address; order kept.
SavedLinkTree normalizeSavedLinks(const SavedLinkTree& tree);

// Every shown link, depth first; folders left out.
std::vector<SavedLink> flattenedLinks(const SavedLinkTree& tree);
// Every shown folder's id, depth first, a folder before the folders inside it.
std::vector<std::string> folderIDs(const SavedLinkTree& tree);
std::optional<SavedLink> findSavedLink(const std::string& id, const SavedLinkTree& tree);

struct SavedLinkPlace {
    std::optional<std::string> parent;  // nothing: the top level
    std::size_t index = 0;              // among the shown entries of that parent
    bool operator==(const SavedLinkPlace&) const = default;
};
std::optional<SavedLinkPlace> locateSavedLink(const std::string& id, const SavedLinkTree& tree);

// Takes the shown entry out (a folder with all it holds).
std::optional<SavedLink> removeSavedLink(const std::string& id, SavedLinkTree& tree);
// Inserts at the index among the shown entries of the parent (clamped), at the top level without parent;
// false when no shown folder has the parent id.
bool insertSavedLink(SavedLink entry, const std::optional<std::string>& parent, std::size_t index, SavedLinkTree& tree);
bool renameSavedLink(const std::string& id, const std::string& title, SavedLinkTree& tree);
// Removes every shown link of the page key at any depth; folders stay.
bool removeLinks(const std::string& pageKey, SavedLinkTree& tree);

// The key by which saved links compare pages.
std::string savedPageKey(const Url& url);

// The move rules: false (tree untouched) when the move is refused or changes nothing.
bool moveSavedLink(const std::string& id, const std::optional<std::string>& parent, std::size_t index, SavedLinkTree& tree);

}  // namespace quenmar
