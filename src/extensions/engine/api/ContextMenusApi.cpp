/*
 * Stores each extension's menu items and answers the API calls that change them.
 * ContextMenusApi::call passes the caller's record id and arguments to the shared
 * ExtensionContextMenuItems, which checks them, edits that extension's menu and returns a value or
 * an error for the reply. choose handles a click: it takes the shown check marks from
 * contextMenuChecks, stores the new ones and returns the click info. Items sit in a flat list in
 * creation order and are linked by parentId; create and update keep those links pointing at
 * existing items and free of cycles, which the walks over them rely on.
 */
#include "extensions/engine/api/ContextMenusApi.h"

#include <algorithm>
#include <set>

#include "extensions/engine/ApiArguments.h"
#include "extensions/engine/api/ContextMenuMatching.h"

namespace quenmar {

using nlohmann::json;

namespace {
// Used both to check contexts and to build ContextType in bootstrap. Acceptance here does not make
// an item show: appliesTo has no test for names such as "tab", so an item with that context alone
// is stored but gets no entry.
const std::set<std::string> kContexts = {"all", "page", "frame", "selection", "link", "editable", "image", "video", "audio",
                                         "launcher", "browser_action", "page_action", "action", "tab", "tools_menu",
                                         "bookmark", "password"};
const std::set<std::string> kItemTypes = {"normal", "checkbox", "radio", "separator"};
}  // namespace

// The prefix keeps the string "1" (s:1) apart from the generated number 1 (n:1). Any other type
// gives an empty key, which find never matches.
std::string ExtensionContextMenuItems::keyOf(const json& id) {
    if (id.is_string()) return "s:" + id.get<std::string>();
    if (id.is_number_integer()) return "n:" + std::to_string(id.get<long long>());
    return {};
}

// Looks just at the fields present, so it serves a full create and a partial update alike. Code
// that reads type and title as strings depends on it, because value() throws on another type.
Status ExtensionContextMenuItems::checkProperties(const json& properties) {
    if (!properties.is_object()) return failure("the properties must be an object.");
    if (auto type = properties.find("type"); type != properties.end())
        if (!type->is_string() || !kItemTypes.count(type->get<std::string>()))
            return failure("the type must be one of normal, checkbox, radio or separator.");
    if (auto contexts = properties.find("contexts"); contexts != properties.end()) {
        if (!contexts->is_array() || contexts->empty()) return failure("contexts must be a list of contexts.");
        for (const auto& context : *contexts)
            if (!context.is_string() || !kContexts.count(context.get<std::string>()))
                return failure("unknown context " + context.dump() + ".");
    }
    if (auto title = properties.find("title"); title != properties.end() && !title->is_string())
        return failure("the title must be a string.");
    return success();
}

// Returns the end of menu.items when nothing matches. The iterator is good only until items are
// added or removed.
std::vector<ExtensionContextMenuItems::Item>::iterator ExtensionContextMenuItems::find(Menu& menu, const json& id) {
    const auto key = keyOf(id);
    return std::find_if(menu.items.begin(), menu.items.end(), [&](const Item& item) { return !key.empty() && keyOf(item.id) == key; });
}

Result<json> ExtensionContextMenuItems::create(const std::string& recordId, const json& properties, const json& proposedId) {
    QM_TRY_STATUS(checkProperties(properties));
    auto& menu = menus_[recordId];
    json id;
    if (auto given = properties.find("id"); given != properties.end() && !given->is_null()) {
        if (!given->is_string()) return failure("the id must be a string.");
        id = *given;
        if (find(menu, id) != menu.items.end()) return failure("Cannot create item with duplicate id " + id.get<std::string>());
    } else if (proposedId.is_number_integer()) {
        id = proposedId;
        if (find(menu, id) != menu.items.end()) return failure("Cannot create item with duplicate id " + id.dump());
        // Moves the counter past the proposed number so that a later generated id cannot repeat
        // it: with the counter at 1, a proposed 5 makes it 6, and a proposed 2 after that leaves
        // it at 6. This is why the branch below needs no duplicate check.
        menu.nextGeneratedId = std::max(menu.nextGeneratedId, proposedId.get<long long>() + 1);
    } else {
        id = menu.nextGeneratedId++;
    }
    const bool separator = properties.value("type", std::string("normal")) == "separator";
    if (!separator && !properties.contains("title")) return failure("Every item but a separator needs a title.");
    // The parent has to exist already and the new item is not in the list yet, so create cannot
    // form a cycle, not even with an item naming itself.
    if (auto parent = properties.find("parentId"); parent != properties.end() && !parent->is_null())
        if (find(menu, *parent) == menu.items.end())
            return failure("Cannot find menu item with id " + (parent->is_string() ? parent->get<std::string>() : parent->dump()));
    json stored = properties;
    // Dropped here and skipped in update, so stored properties never hold it.
    stored.erase("onclick");
    menu.items.push_back(Item{id, stored});
    return id;
}

// Merges the given fields into the stored ones; fields not given keep their value. A parentId of
// null moves the item to the top level. All checks come before the first write, so a refused
// update changes nothing. The item keeps its place in the list.
Status ExtensionContextMenuItems::update(const std::string& recordId, const json& id, const json& properties) {
    QM_TRY_STATUS(checkProperties(properties));
    auto& menu = menus_[recordId];
    auto found = find(menu, id);
    if (found == menu.items.end())
        return failure("Cannot find menu item with id " + (id.is_string() ? id.get<std::string>() : id.dump()));
    if (auto parent = properties.find("parentId"); parent != properties.end() && !parent->is_null()) {
        // An item can't move below itself or its own descendants.
        json ancestor = *parent;
        // Climbs from the new parent to the top. With B below A and C below B, moving A below C
        // visits C, B and then A itself, and is refused. The climb ends because the links already
        // stored have no cycle.
        while (!ancestor.is_null()) {
            if (keyOf(ancestor) == keyOf(id)) return failure("Tried to create a context menu cycle.");
            auto above = find(menu, ancestor);
            if (above == menu.items.end())
                return failure("Cannot find menu item with id " + (ancestor.is_string() ? ancestor.get<std::string>() : ancestor.dump()));
            ancestor = above->properties.value("parentId", json());
        }
    }
    // The id stays fixed because children refer to it through their parentId.
    for (const auto& [key, value] : properties.items())
        if (key != "id" && key != "onclick") found->properties[key] = value;
    return success();
}

Status ExtensionContextMenuItems::remove(const std::string& recordId, const json& id) {
    auto& menu = menus_[recordId];
    if (find(menu, id) == menu.items.end())
        return failure("Cannot find menu item with id " + (id.is_string() ? id.get<std::string>() : id.dump()));
    // Descendants go too: repeat until no item has a removed parent.
    std::set<std::string> removed = {keyOf(id)};
    // One pass can miss items, since update may place an item below one that comes later in the
    // list. For the order C, B, A with C below B and B below A, removing A finds B in the first
    // pass and C in the second; the third adds nothing and ends the loop. Only a newly inserted
    // key counts as growth, so it must end.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& item : menu.items) {
            const auto parent = item.properties.value("parentId", json());
            if (!parent.is_null() && removed.count(keyOf(parent)) && removed.insert(keyOf(item.id)).second) grew = true;
        }
    }
    std::erase_if(menu.items, [&](const Item& item) { return removed.count(keyOf(item.id)) > 0; });
    return success();
}

std::vector<std::string> ExtensionContextMenuItems::recordIds() const {
    std::vector<std::string> ids;
    // Looking up menus_[recordId] in the other methods creates an empty menu, and remove can leave
    // one behind, so having a map entry does not mean having items.
    for (const auto& [recordId, menu] : menus_)
        if (!menu.items.empty()) ids.push_back(recordId);
    return ids;
}

// Drops the id counter along with the items, so generated ids start at 1 again. Removing items one
// by one keeps the counter.
void ExtensionContextMenuItems::removeAll(const std::string& recordId) { menus_.erase(recordId); }

// Looks up without creating a menu. The reference points into the stored menu, so it must not be
// used after removeAll for that record; the static list gives unknown records something lasting to
// refer to.
const std::vector<ExtensionContextMenuItems::Item>& ExtensionContextMenuItems::items(const std::string& recordId) const {
    static const std::vector<Item> none;
    auto found = menus_.find(recordId);
    return found == menus_.end() ? none : found->second.items;
}

Result<json> ExtensionContextMenuItems::choose(const std::string& recordId, const json& id, const ContextMenuTarget& target) {
    auto& menu = menus_[recordId];
    auto found = find(menu, id);
    if (found == menu.items.end())
        return failure("Cannot find menu item with id " + (id.is_string() ? id.get<std::string>() : id.dump()));
    const auto index = static_cast<std::size_t>(found - menu.items.begin());
    // Taken before anything is stored, so wasChecked is what the menu showed, including the first
    // radio of a run counting as checked when none was chosen.
    const auto checks = contextMenuChecks(menu.items);
    const bool wasChecked = checks[index];
    bool checked = wasChecked;
    const auto type = found->properties.value("type", std::string());
    if (type == "checkbox") {
        checked = !wasChecked;
        found->properties["checked"] = checked;
    } else if (type == "radio") {
        checked = true;
        // Writes the whole run, not just the chosen item, so an earlier choice is cleared. With
        // radios 0 and 1 and nothing stored, choosing 1 stores false and true, and reports
        // wasChecked false and checked true.
        for (auto at : contextMenuRadioRun(menu.items, index)) menu.items[at].properties["checked"] = at == index;
    }
    return contextMenuClickInfo(menu.items[index], target, wasChecked, checked);
}

// The "menus" permission opens both namespaces, while "contextMenus" opens only the one of the
// same name.
bool ContextMenusApi::isAvailable(const ExtensionApiContext& context) const {
    if (api::manifestListsPermission(context.manifest, "menus")) return true;
    return namespace_ == "contextMenus" && api::manifestListsPermission(context.manifest, "contextMenus");
}

// Builds the constants from the same sets the checks use, so each value offered is also accepted.
// Keys are the upper-case names: "browser_action" is found under BROWSER_ACTION.
json ContextMenusApi::bootstrap(const ExtensionApiContext&) const {
    json contextTypes = json::object();
    for (const auto& context : kContexts) {
        std::string key = context;
        std::transform(key.begin(), key.end(), key.begin(), ::toupper);
        contextTypes[key] = context;
    }
    json itemTypes = json::object();
    for (const auto& type : kItemTypes) {
        std::string key = type;
        std::transform(key.begin(), key.end(), key.begin(), ::toupper);
        itemTypes[key] = type;
    }
    return {{"ContextType", contextTypes}, {"ItemType", itemTypes}, {"ACTION_MENU_TOP_LEVEL_LIMIT", 6}};
}

// Each path replies exactly once, and a branch must return after its reply or the "not a function"
// error at the end would follow. The record id comes from the caller, not from the arguments, so a
// call reaches only the caller's own menu.
void ContextMenusApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    const std::string name = namespace_ + "." + method;
    const auto asReply = [&](const Status& status) {
        if (!status) return reply(status.error());
        reply(json());
    };
    if (method == "create") {
        // The second argument is the proposed id; unless it is an integer, create uses its own
        // counter for items without an id.
        auto created = items_->create(caller.recordId, api::argument(arguments, 0), api::argument(arguments, 1));
        if (!created) return reply(created.error());
        return reply(*created);
    }
    if (method == "update") return asReply(items_->update(caller.recordId, api::argument(arguments, 0), api::argument(arguments, 1)));
    if (method == "remove") return asReply(items_->remove(caller.recordId, api::argument(arguments, 0)));
    if (method == "removeAll") {
        items_->removeAll(caller.recordId);
        return reply(json());
    }
    if (method == "refresh") return reply(json());
    reply(failure(name + " is not a function."));
}

}  // namespace quenmar
