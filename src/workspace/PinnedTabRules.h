#pragma once
// How a window's tabs follow the shared pinned sites: one tab per pin, pinned tabs first in pin order,
// and the list edits behind pinning, unpinning and reordering.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/PinnedSites.h"

namespace quenmar {

// One tab as the pin rules see it. A live tab has a page that runs (loaded, or shown right now).
struct PinnedTabSlot {
    std::string id;
    std::optional<std::string> pinnedSiteID;
    bool isLive = false;
};

// The tab that stands for a pin: the first live tab bearing its id, else the first tab bearing it.
std::optional<std::size_t> tabForPin(const std::vector<PinnedTabSlot>& tabs, const std::string& pinID);

// What bringing the tabs in step with the pins takes. A second tab bearing a pin is merged into the pin's
// tab: dropped when it has no running page, else kept as an ordinary tab, so no running page is lost.
struct PinnedTabPlan {
    std::vector<std::string> unpinned;  // tabs that lose their pin id and stay where they are
    std::vector<std::string> dropped;   // tabs without a running page that duplicate a pin's tab
    std::vector<PinnedSite> missing;    // pins without a tab, in pin order
};
PinnedTabPlan planPinnedTabs(const std::vector<PinnedTabSlot>& tabs, const std::vector<PinnedSite>& pins);

// Every tab id once: the pins' tabs in pin order, then all other tabs in their current order.
std::vector<std::string> orderTabsByPins(const std::vector<PinnedTabSlot>& tabs, const std::vector<PinnedSite>& pins);

// Where a tab that stops being pinned goes in the list without it: before the first tab without a pin.
std::size_t demotedTabIndex(const std::vector<PinnedTabSlot>& remaining);

// Only http, https and file pages can be pinned.
bool canPinAddress(const std::optional<std::string>& url);

// List edits; each answers whether the list changed.
bool removePin(std::vector<PinnedSite>& pins, const std::string& pinID);
// The index is clamped to the list (taken after the pin was removed from it).
bool movePin(std::vector<PinnedSite>& pins, const std::string& pinID, long index);

// Applies an edit to the stored pins ("pins.json" in the data folder) or, without a data folder, to the
// window's own list, and answers the list after it. The file is written off the main thread: when that
// write fails, `failed` runs later on the main loop and the windows are told to take the stored pins again.
// The edit runs later too, so it must own what it uses.
std::optional<std::vector<PinnedSite>> changePins(const std::optional<std::string>& dataFolder,
                                                  const std::vector<PinnedSite>& current,
                                                  const std::function<bool(std::vector<PinnedSite>&)>& edit,
                                                  FileOperations& files = FileOperations::system(), std::function<void()> failed = nullptr);

}  // namespace quenmar
