#pragma once
// The window controller's decisions over its tab list, written without a toolkit: where a tab goes,
// which tab is selected after a close, what the page area shows, which open tab an outside address
// matches, and how a typed text becomes an address.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/BrowserAddress.h"
#include "base/BrowserSettings.h"
#include "base/BrowserShortcuts.h"
#include "data/QMItem.h"

namespace quenmar {

struct TabSlot {
    bool isPinned = false;
    bool isUnloaded = false;
};

// The number of pinned-site tabs before the first other tab.
std::size_t leadingPinnedRun(const std::vector<TabSlot>& tabs);
// Where an unpinned tab asked for at the index goes: never inside the pinned run, never past the end.
std::size_t placementIndex(long index, std::size_t pinnedRun, std::size_t count);
// A sidebar row index counts only the unpinned tabs.
std::size_t sidebarReorderIndex(std::size_t row, const std::vector<TabSlot>& tabs);

// The tab to select after the selected tab at oldIndex was removed; nothing means a new empty tab.
std::optional<std::size_t> selectionAfterClose(const std::vector<TabSlot>& remaining, std::size_t oldIndex);
// The tab to select after the selected pinned tab was unloaded in place; nothing means a new empty tab.
std::optional<std::size_t> selectionAfterUnloadingPinned(const std::vector<TabSlot>& tabs, std::size_t unloadedIndex);
// Closing the selected tab closes the window when nothing but unloaded pinned tabs would be left.
bool closingSelectedTabClosesWindow(bool isApp, const std::vector<TabSlot>& tabs, std::optional<std::size_t> selected);
// The tabs that "close other tabs" (below: only those after the kept one) closes, in list order.
std::vector<std::size_t> closeOtherVictims(std::size_t count, std::size_t kept, bool below);

// The tab strip only in an ordinary browser window of a browser process whose setting asks for it; the
// sidebar otherwise.
BrowserTabLayout chooseTabLayout(bool isApp, bool isPopup, bool isGeneratedApp, BrowserTabLayout setting);

// What the page area shows for the selected tab.
struct ShowInput {
    bool hasLoadError = false;
    bool hasPendingURL = false;
    bool isUnloaded = false;
    std::string urlOrAddress;  // the tab's URL text, else its typed address
    bool webViewHasURL = false;
};
struct ShowState {
    bool webViewHidden = false;
    bool errorState = false;
    bool tutorialHidden = false;
    bool tutorialShowsReloadHint = false;
};
ShowState decideShowState(const ShowInput& input);

// An empty tab: no address of any kind and no page in its web view.
bool isEmptyTab(const std::string& urlOrAddress, bool webViewHasURL);

// One open tab as an outside address sees it.
struct OpenCandidate {
    bool isPrivate = false;
    const void* dataStore = nullptr;
    std::optional<std::string> url;
};
// A persistent tab matches when not private is wanted; a private tab only with the same store as the source.
bool matchesPrivacy(const OpenCandidate& tab, bool wantsPrivate, const void* sourceStore);
// The first candidate (selected tab first) that shows the same normalised address in the wanted privacy.
std::optional<std::size_t> findOpenTab(const std::vector<OpenCandidate>& candidates, bool wantsPrivate,
                                       const void* sourceStore, const Url& url);

// The item recorded as opened: "file" with the path for file URLs when allowed, else "url".
QMItemRef makeOpenedItem(const Url& url, bool allowsFileItems);
// Typed text (or an item's content) resolved with the stored search settings.
std::optional<browser_address::Resolution> resolveTypedAddress(const std::string& text, const BrowserSettings& settings);

// The hints over an empty or unloaded page area.
std::string unloadedTabTutorialText(BrowserShortcuts& shortcuts);
std::string emptyTabTutorialText(BrowserShortcuts& shortcuts);

}  // namespace quenmar
