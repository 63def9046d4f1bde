/*
 * Keeps a window's tabs in step with the shared pins and edits the pin list. planPinnedTabs and
 * orderTabsByPins both choose a pin's tab through tabForPin, so they agree on which tab stands for
 * it. Both only describe the outcome; the caller applies it. removePin and movePin change a list
 * in place and report a bool, the shape changePins expects of its edit.
 */
#include "workspace/PinnedTabRules.h"

#include <algorithm>
#include <set>

namespace quenmar {

std::optional<std::size_t> tabForPin(const std::vector<PinnedTabSlot>& tabs, const std::string& pinID) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        // A tab without a pin id never equals the string, so it is skipped here. If tabs 0 and 2
        // bear the pin and only 2 is live, the answer is 2; if neither is live, it is 0.
        if (tabs[i].pinnedSiteID != pinID) continue;
        if (tabs[i].isLive) return i;
        if (!first) first = i;
    }
    return first;
}

PinnedTabPlan planPinnedTabs(const std::vector<PinnedTabSlot>& tabs, const std::vector<PinnedSite>& pins) {
    PinnedTabPlan plan;
    std::set<std::string> pinIDs;
    for (const auto& pin : pins) pinIDs.insert(pin.id);
    // Tabs whose pin is gone become ordinary tabs whether live or not; only duplicates of an
    // existing pin can be dropped.
    for (const auto& tab : tabs)
        if (tab.pinnedSiteID && !pinIDs.count(*tab.pinnedSiteID)) plan.unpinned.push_back(tab.id);
    for (const auto& pin : pins) {
        auto chosen = tabForPin(tabs, pin.id);
        if (!chosen) {
            plan.missing.push_back(pin);
            continue;
        }
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            // With two live tabs and one idle tab on a pin, the first live one is chosen, the
            // other goes to unpinned and the idle one to dropped.
            if (i == *chosen || tabs[i].pinnedSiteID != pin.id) continue;
            (tabs[i].isLive ? plan.unpinned : plan.dropped).push_back(tabs[i].id);
        }
    }
    return plan;
}

std::vector<std::string> orderTabsByPins(const std::vector<PinnedTabSlot>& tabs, const std::vector<PinnedSite>& pins) {
    std::vector<std::string> order;
    std::vector<bool> placed(tabs.size(), false);
    for (const auto& pin : pins) {
        // The placed check keeps a tab from being listed twice should the pins repeat an id.
        if (auto chosen = tabForPin(tabs, pin.id); chosen && !placed[*chosen]) {
            order.push_back(tabs[*chosen].id);
            placed[*chosen] = true;
        }
    }
    // Any other tab keeps its place among the ordinary tabs; none is ever left out.
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (!placed[i]) order.push_back(tabs[i].id);
    return order;
}

// The demoted tab must already be out of the list, or the index would be off. With two pinned tabs
// in front the answer is 2; if all are pinned it is the end, a valid insertion point but not an
// element.
std::size_t demotedTabIndex(const std::vector<PinnedTabSlot>& remaining) {
    for (std::size_t i = 0; i < remaining.size(); ++i)
        if (!remaining[i].pinnedSiteID) return i;
    return remaining.size();
}

bool canPinAddress(const std::optional<std::string>& url) {
    if (!url) return false;
    auto parsed = Url::parse(*url);
    if (!parsed) return false;
    std::string scheme = parsed->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https" || scheme == "file";
}

bool removePin(std::vector<PinnedSite>& pins, const std::string& pinID) {
    const auto before = pins.size();
    pins.erase(std::remove_if(pins.begin(), pins.end(), [&](const PinnedSite& pin) { return pin.id == pinID; }), pins.end());
    return pins.size() != before;
}

bool movePin(std::vector<PinnedSite>& pins, const std::string& pinID, long index) {
    auto found = std::find_if(pins.begin(), pins.end(), [&](const PinnedSite& pin) { return pin.id == pinID; });
    if (found == pins.end()) return false;
    // Copied before the erase, which invalidates the iterator.
    auto pin = *found;
    pins.erase(found);
    // Clamped to the shortened list, whose size is itself a valid position. Moving A to 2 in A, B,
    // C leaves B, C and then gives B, C, A; an index of 9 gives the same.
    const long at = std::clamp(index, 0L, static_cast<long>(pins.size()));
    pins.insert(pins.begin() + at, std::move(pin));
    return true;
}

std::optional<std::vector<PinnedSite>> changePins(const std::optional<std::string>& dataFolder,
                                                  const std::vector<PinnedSite>& current,
                                                  const std::function<bool(std::vector<PinnedSite>&)>& edit,
                                                  FileOperations& files, std::function<void()> failed) {
    // The edit works on a copy, so when it answers false the untouched list is returned even if
    // the copy was altered. Nothing is written on this path, so failed is not called.
    if (!dataFolder) {
        auto pins = current;
        if (edit(pins)) return pins;
        return current;
    }
    return PinnedSitesStore::forFolder(*dataFolder, files).update(edit, std::move(failed));
}

}  // namespace quenmar
