/*
 * Holds the window's decisions about its tab list as functions over plain values: positions, the
 * next selection, what the page area shows, and which open tab matches an address. Positions are
 * indices into the vector passed in, and an empty optional means that no tab fits. Several rules
 * lean on pinned tabs standing at the front of the list, which leadingPinnedRun measures. The last
 * functions turn an address into an item, typed text into an address, and shortcuts into hint
 * texts.
 */
#include "workspace/WorkspaceRules.h"

#include <algorithm>

#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {
// Replaces only the first placeholder; a pattern without one comes back unchanged, so the value is
// then not shown.
std::string formatText(const std::string& pattern, const std::string& value) {
    const auto at = pattern.find("%@");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + value + pattern.substr(at + 2);
}
}  // namespace

// Stops at the first unpinned tab: pinned, pinned, plain, pinned gives 2.
std::size_t leadingPinnedRun(const std::vector<TabSlot>& tabs) {
    std::size_t run = 0;
    while (run < tabs.size() && tabs[run].isPinned) ++run;
    return run;
}

std::size_t placementIndex(long index, std::size_t pinnedRun, std::size_t count) {
    const long lowest = static_cast<long>(pinnedRun);
    // The lower bound is applied while the value is still signed, since a negative index would
    // turn huge in the cast. With a run of 2 and 5 tabs, -1 becomes 2 and 9 becomes 5.
    return std::min(static_cast<std::size_t>(std::max(index, lowest)), count);
}

// With two pinned tabs in front, row 1 is list index 3. A pinned tab standing after the run is not
// allowed for.
std::size_t sidebarReorderIndex(std::size_t row, const std::vector<TabSlot>& tabs) { return row + leadingPinnedRun(tabs); }

std::optional<std::size_t> selectionAfterClose(const std::vector<TabSlot>& remaining, std::size_t oldIndex) {
    if (remaining.empty()) return std::nullopt;
    // After the removal oldIndex names the tab that followed the closed one; if the last tab was
    // closed, the new last one is taken. Closing index 3 of four tabs gives 2.
    const std::size_t candidate = std::min(oldIndex, remaining.size() - 1);
    // An unloaded tab is accepted as long as it is not pinned. Only an unloaded pinned one sends
    // the search to the first loaded tab from the front.
    if (!(remaining[candidate].isPinned && remaining[candidate].isUnloaded)) return candidate;
    for (std::size_t i = 0; i < remaining.size(); ++i)
        if (!remaining[i].isUnloaded) return i;
    return std::nullopt;
}

std::optional<std::size_t> selectionAfterUnloadingPinned(const std::vector<TabSlot>& tabs, std::size_t unloadedIndex) {
    // Loaded unpinned tabs come first, and loaded pinned ones only in the second pass. The index
    // itself is skipped, so the result does not depend on whether its slot is already marked
    // unloaded.
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (i != unloadedIndex && !tabs[i].isPinned && !tabs[i].isUnloaded) return i;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (i != unloadedIndex && !tabs[i].isUnloaded) return i;
    return std::nullopt;
}

bool closingSelectedTabClosesWindow(bool isApp, const std::vector<TabSlot>& tabs, std::optional<std::size_t> selected) {
    // Without a valid selection there is no tab to close on its own, so the window is closed. This
    // check also guards the indexing below.
    if (isApp || !selected || *selected >= tabs.size()) return true;
    if (tabs[*selected].isPinned) return false;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (i == *selected) continue;
        // One loaded tab, or one unpinned tab even if unloaded, keeps the window open.
        if (!tabs[i].isPinned || !tabs[i].isUnloaded) return false;
    }
    return true;
}

// With 5 tabs and 2 kept, the result is 0, 1, 3, 4, or 3, 4 with below. The indices belong to the
// list before any tab is closed.
std::vector<std::size_t> closeOtherVictims(std::size_t count, std::size_t kept, bool below) {
    std::vector<std::size_t> victims;
    for (std::size_t i = below ? kept + 1 : 0; i < count; ++i)
        if (i != kept) victims.push_back(i);
    return victims;
}

BrowserTabLayout chooseTabLayout(bool isApp, bool isPopup, bool isGeneratedApp, BrowserTabLayout setting) {
    return isApp || isPopup || isGeneratedApp ? BrowserTabLayout::sidebar : setting;
}

ShowState decideShowState(const ShowInput& input) {
    ShowState state;
    // The branches are in order of precedence: load error, pending URL, unloaded, known address,
    // and last the web view's own URL. A pending URL shows the web view even after an error, and
    // an unloaded tab with an error hides the view without showing the error.
    if (input.hasLoadError) {
        state.webViewHidden = !input.hasPendingURL;
        state.errorState = !input.hasPendingURL && !input.isUnloaded;
    } else if (input.hasPendingURL) {
        state.webViewHidden = false;
    } else if (input.isUnloaded) {
        state.webViewHidden = true;
    } else if (!input.urlOrAddress.empty()) {
        state.webViewHidden = false;
    } else {
        state.webViewHidden = !input.webViewHasURL;
    }
    state.tutorialShowsReloadHint = input.isUnloaded;
    // The tutorial appears only when neither the page nor the error takes the area, so the reload
    // hint set above has no visible effect otherwise.
    state.tutorialHidden = state.errorState || !state.webViewHidden;
    return state;
}

bool isEmptyTab(const std::string& urlOrAddress, bool webViewHasURL) { return urlOrAddress.empty() && !webViewHasURL; }

bool matchesPrivacy(const OpenCandidate& tab, bool wantsPrivate, const void* sourceStore) {
    if (!tab.isPrivate) return !wantsPrivate;
    // Stores are compared by identity, and a null source store matches no private tab, not even
    // one whose own store is null.
    return wantsPrivate && sourceStore && sourceStore == tab.dataStore;
}

std::optional<std::size_t> findOpenTab(const std::vector<OpenCandidate>& candidates, bool wantsPrivate,
                                       const void* sourceStore, const Url& url) {
    const auto key = browser_address::normalizedKey(url);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        if (!candidate.url || !matchesPrivacy(candidate, wantsPrivate, sourceStore)) continue;
        auto parsed = Url::parse(*candidate.url);
        // An address that cannot be parsed is compared as raw text with the normalised key.
        const auto candidateKey = parsed ? browser_address::normalizedKey(*parsed) : *candidate.url;
        if (candidateKey == key) return i;
    }
    return std::nullopt;
}

QMItemRef makeOpenedItem(const Url& url, bool allowsFileItems) {
    // A file URL that is not allowed as a file item falls through and is recorded as "url" with
    // its full text.
    if (allowsFileItems && url.isFile()) return std::make_shared<QMItem>(makeUuid(), "file", url.filePath());
    return std::make_shared<QMItem>(makeUuid(), "url", url.str());
}

std::optional<browser_address::Resolution> resolveTypedAddress(const std::string& text, const BrowserSettings& settings) {
    return browser_address::resolve(text, settings.searchEngine(), settings.customSearchURLTemplate());
}

std::string unloadedTabTutorialText(BrowserShortcuts& shortcuts) {
    if (auto binding = shortcuts.binding("reloadURL"))
        return formatText(QM_TR("Press %@ to Reload", "Workspace interface; shortcut"), binding->displayString());
    return QM_TR("Reload", "Workspace interface");
}

std::string emptyTabTutorialText(BrowserShortcuts& shortcuts) {
    // The order is the preference: the first command that has a binding supplies the hint, and the
    // plain text is used when none has.
    for (const char* command : {"openLocation", "openURL", "openAlias"}) {
        if (auto binding = shortcuts.binding(command))
            return formatText(QM_TR("Press %@ to Start", "Workspace interface; shortcut"), binding->displayString());
    }
    return QM_TR("Open…", "Workspace interface");
}

}  // namespace quenmar
