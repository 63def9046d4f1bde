/*
 * Turns stored menu items and the place clicked into the tree of entries to show, and builds the
 * click report for a chosen item. contextMenuEntries settles the check marks over the whole list,
 * then entriesBelow starts at the items without a parent and recurses through those appliesTo
 * accepts, tidying separators at each level. arrangeContextMenu takes such trees, one per
 * extension, and groups them into sections. The functions keep no state between calls and leave
 * the items unchanged. Check marks are matched to items by index, so they hold only for the list
 * they were computed from.
 */
#include "extensions/engine/api/ContextMenuMatching.h"

#include <glib.h>

#include <algorithm>
#include <map>

#include "extensions/engine/ExtensionMatchPattern.h"

namespace quenmar {

using nlohmann::json;

namespace {

// A long selection would make the menu as wide as the screen.
constexpr glong kTitleSelectionLength = 50;

// Dumping keeps the JSON type in the key: the string "1" becomes "1" with its quotes and the
// number 1 becomes 1, so the two never match. Null dumps as null, which is how top-level items
// match the null parent.
std::string idKey(const json& id) { return id.dump(); }

// A missing parentId and one stored as null both give null, meaning top level.
json parentOf(const ExtensionContextMenuItems::Item& item) { return item.properties.value("parentId", json()); }

std::vector<std::string> stringList(const json& properties, const char* key) {
    std::vector<std::string> list;
    auto found = properties.find(key);
    if (found == properties.end() || !found->is_array()) return list;
    for (const auto& value : *found)
        if (value.is_string()) list.push_back(value.get<std::string>());
    return list;
}

// No patterns means any address.
bool patternsAllow(const json& properties, const char* key, const std::string& url) {
    auto found = properties.find(key);
    if (found == properties.end() || !found->is_array()) return true;
    return matchesAny(parsePatterns(stringList(properties, key)), url);
}

bool has(const std::vector<std::string>& list, const char* value) { return std::find(list.begin(), list.end(), value) != list.end(); }

bool appliesTo(const json& properties, const ContextMenuTarget& target) {
    if (properties.contains("visible") && properties["visible"].is_boolean() && !properties["visible"].get<bool>()) return false;
    // Inside a frame the patterns are tested against the frame's address, not that of the page
    // around it.
    const auto document = target.frameUrl.empty() ? target.pageUrl : target.frameUrl;
    if (!patternsAllow(properties, "documentUrlPatterns", document)) return false;
    auto contexts = stringList(properties, "contexts");
    if (contexts.empty()) contexts = {"page"};
    const bool selection = !target.selectionText.empty();
    const bool link = !target.linkUrl.empty();
    if (has(contexts, "all")) return true;
    if (selection && has(contexts, "selection")) return true;
    if (target.editable && has(contexts, "editable")) return true;
    if (!target.frameUrl.empty() && has(contexts, "frame")) return true;
    if (link && has(contexts, "link") && patternsAllow(properties, "targetUrlPatterns", target.linkUrl)) return true;
    // The media type doubles as the context name, so "image" on the target looks for "image" in
    // contexts.
    if (!target.mediaType.empty() && has(contexts, target.mediaType.c_str()) && patternsAllow(properties, "targetUrlPatterns", target.srcUrl))
        return true;
    // A selection, link, editable field or medium rules "page" out even if the item lists no
    // context for it. A frame does not.
    return has(contexts, "page") && !selection && !link && !target.editable && target.mediaType.empty();
}

std::string shownTitle(const std::string& title, const std::string& selection) {
    std::string shortened = selection;
    // Counted in characters, not bytes, so the cut cannot split a multi-byte character. A
    // selection of 51 characters becomes the first 50 and an ellipsis.
    if (g_utf8_strlen(selection.c_str(), -1) > kTitleSelectionLength) {
        const char* end = g_utf8_offset_to_pointer(selection.c_str(), kTitleSelectionLength);
        shortened = std::string(selection.c_str(), end) + "…";
    }
    std::string out;
    for (std::size_t at = 0; at < title.size();) {
        // At the last character compare sees just one character and cannot match, so nothing is
        // read past the end. Inserted text is not scanned again: a selection that itself contains
        // "%s" stays as it is.
        if (title.compare(at, 2, "%s") == 0) {
            out += shortened;
            at += 2;
        } else {
            out += title[at++];
        }
    }
    return out;
}

// Separators only between items: none first, last or twice in a row.
void tidySeparators(std::vector<ContextMenuEntry>& entries) {
    std::vector<ContextMenuEntry> kept;
    for (auto& entry : entries) {
        const bool separator = entry.type == "separator";
        if (separator && (kept.empty() || kept.back().type == "separator")) continue;
        kept.push_back(std::move(entry));
    }
    // One pop is enough, since the loop never keeps two separators in a row. Separator, A,
    // separator, separator, B, separator ends as A, separator, B.
    if (!kept.empty() && kept.back().type == "separator") kept.pop_back();
    entries = std::move(kept);
}

std::vector<ContextMenuEntry> entriesBelow(const std::vector<ExtensionContextMenuItems::Item>& items, const std::vector<bool>& checks,
                                           const json& parent, const ContextMenuTarget& target) {
    std::vector<ContextMenuEntry> entries;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto& item = items[index];
        // An item that does not apply is skipped before the recursion, so its children stay hidden
        // with it.
        if (idKey(parentOf(item)) != idKey(parent) || !appliesTo(item.properties, target)) continue;
        ContextMenuEntry entry;
        entry.id = item.id;
        entry.type = item.properties.value("type", std::string("normal"));
        entry.title = shownTitle(item.properties.value("title", std::string()), target.selectionText);
        entry.checked = checks[index];
        // Read as plain JSON because value() throws when the stored type differs from the
        // default's, and checkProperties checks type and title but not this field. Anything but a
        // boolean counts as enabled.
        const auto enabled = item.properties.value("enabled", json(true));
        entry.enabled = !enabled.is_boolean() || enabled.get<bool>();
        entry.children = entriesBelow(items, checks, item.id, target);
        entries.push_back(std::move(entry));
    }
    tidySeparators(entries);
    return entries;
}

}  // namespace

// Neighbours are judged among siblings, not in the full list. With radio 0, its child 1, radio 2,
// checkbox 3 and radio 4, where all but 1 share a parent, the run of 0 is {0, 2} and that of 4 is
// {4}. Visibility plays no part. An index past the end also comes back alone, so callers must
// check it before using it.
std::vector<std::size_t> contextMenuRadioRun(const std::vector<ExtensionContextMenuItems::Item>& items, std::size_t index) {
    const auto isRadio = [&](std::size_t at) { return items[at].properties.value("type", std::string()) == "radio"; };
    if (index >= items.size() || !isRadio(index)) return {index};
    // The siblings in order; the run is the radios next to each other among them.
    std::vector<std::size_t> siblings;
    for (std::size_t at = 0; at < items.size(); ++at)
        if (idKey(parentOf(items[at])) == idKey(parentOf(items[index]))) siblings.push_back(at);
    const auto position = std::find(siblings.begin(), siblings.end(), index) - siblings.begin();
    auto first = position, last = position;
    while (first > 0 && isRadio(siblings[first - 1])) --first;
    while (last + 1 < static_cast<std::ptrdiff_t>(siblings.size()) && isRadio(siblings[last + 1])) ++last;
    // The end of an iterator range is exclusive, hence the extra one after last.
    return {siblings.begin() + first, siblings.begin() + last + 1};
}

// Works on a copy of the stored flags. These must all be read before the radio pass, because a run
// looks ahead to later items. Radios stored as false, true, true come out as false, true, false.
std::vector<bool> contextMenuChecks(const std::vector<ExtensionContextMenuItems::Item>& items) {
    std::vector<bool> checks(items.size(), false);
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto checked = items[index].properties.value("checked", json(false));
        checks[index] = checked.is_boolean() && checked.get<bool>();
    }
    // Marks runs already decided, so each is worked out once, at its first radio.
    std::vector<bool> settled(items.size(), false);
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (settled[index] || items[index].properties.value("type", std::string()) != "radio") continue;
        const auto run = contextMenuRadioRun(items, index);
        // The first checked one stays; with none, the first of the run.
        auto chosen = std::find_if(run.begin(), run.end(), [&](std::size_t at) { return checks[at]; });
        const auto winner = chosen == run.end() ? run.front() : *chosen;
        for (auto at : run) {
            checks[at] = at == winner;
            settled[at] = true;
        }
    }
    return checks;
}

std::vector<ContextMenuEntry> contextMenuEntries(const std::vector<ExtensionContextMenuItems::Item>& items, const ContextMenuTarget& target) {
    return entriesBelow(items, contextMenuChecks(items), json(), target);
}

std::vector<ContextMenuSection> arrangeContextMenu(std::vector<ExtensionMenuEntries> extensions) {
    // Must come before the loop: the size tested below then counts just the extensions with
    // something to show, and one without entries cannot push another into a submenu.
    std::erase_if(extensions, [](const ExtensionMenuEntries& extension) { return extension.entries.empty(); });
    std::vector<ContextMenuSection> sections;
    for (auto& extension : extensions) {
        ContextMenuSection section{extension.recordId, {}, std::move(extension.entries)};
        // Asks section.entries because extension.entries has been moved from. Only top-level
        // entries count: a single entry with five children gets no submenu title.
        if (extensions.size() > 1 || section.entries.size() > 1) section.submenuTitle = extension.name;
        sections.push_back(std::move(section));
    }
    return sections;
}

// Both check states come from the caller, since choose has already stored the new one by the time
// this runs. Empty target fields are left out, not sent as empty strings.
json contextMenuClickInfo(const ExtensionContextMenuItems::Item& item, const ContextMenuTarget& target, bool wasChecked, bool checked) {
    json info = {{"menuItemId", item.id}, {"pageUrl", target.pageUrl}, {"editable", target.editable}};
    if (target.frameUrl.empty()) info["frameId"] = 0;
    if (const auto parent = parentOf(item); !parent.is_null()) info["parentMenuItemId"] = parent;
    if (!target.frameUrl.empty()) info["frameUrl"] = target.frameUrl;
    if (!target.linkUrl.empty()) info["linkUrl"] = target.linkUrl;
    if (!target.srcUrl.empty()) info["srcUrl"] = target.srcUrl;
    if (!target.mediaType.empty()) info["mediaType"] = target.mediaType;
    if (!target.selectionText.empty()) info["selectionText"] = target.selectionText;
    const auto type = item.properties.value("type", std::string());
    if (type == "checkbox" || type == "radio") {
        info["wasChecked"] = wasChecked;
        info["checked"] = checked;
    }
    return info;
}

}  // namespace quenmar
