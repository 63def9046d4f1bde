/*
 * Answers which window actions can act, what zoom level comes next and which tab a number or index
 * means. Enabling is a lookup from action name to a predicate over a PageActionContext, and the
 * list of names to validate comes from the same table, so the two cannot drift apart. Nothing here
 * changes a window: callers pass in the current state and apply the answer.
 */
#include "workspace/PageActionRules.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "foundation/Localization.h"

namespace quenmar {
namespace {

using Rule = std::function<bool(const PageActionContext&)>;

// Built on the first call and shared from then on. The predicates capture nothing and read only
// the context they are given, so a cached table never holds stale window state.
const std::map<std::string, Rule>& rules() {
    static const std::map<std::string, Rule> table = [] {
        std::map<std::string, Rule> t;
        const Rule notApp = [](const PageActionContext& c) { return !c.isApp; };
        const Rule hasTabURL = [](const PageActionContext& c) { return c.selectedTabHasURL; };
        const Rule showsPage = [](const PageActionContext& c) { return c.webViewHasURL && !c.webViewHidden; };
        t["goBack"] = [](const PageActionContext& c) { return c.canGoBack; };
        t["goForward"] = [](const PageActionContext& c) { return c.canGoForward; };
        // Reloading needs only the tab's own address, so it stays enabled for a tab whose page is
        // not loaded; the find actions below need a page that is on view.
        for (const char* name : {"reloadURL", "clearCacheAndReload", "clearAllAndReload"}) t[name] = hasTabURL;
        for (const char* name : {"findInPage", "performFindPanelAction", "findNextInPage", "findPreviousInPage"}) t[name] = showsPage;
        t["printPage"] = [](const PageActionContext& c) { return c.webViewHasURL && !c.webViewHidden && !c.hasAttachedSheet; };
        t["stopPageLoading"] = [](const PageActionContext& c) { return c.isLoading || c.isWaitingForConnection; };
        t["copyURL"] = [](const PageActionContext& c) { return !c.currentAddressText.empty(); };
        t["makeApp"] = notApp;
        t["editApp"] = [](const PageActionContext& c) { return c.isApp; };
        t["toggleTabSidebar"] = [](const PageActionContext& c) { return !c.isApp && c.hasActiveLayout; };
        t["changeTabPlacement"] = [](const PageActionContext& c) { return !c.isApp && !c.isPopup && !c.isGeneratedApp; };
        t["searchTabsAndHistory"] = [](const PageActionContext& c) { return !c.isApp && c.hasActiveLayout && c.isSidebarLayout; };
        // The first condition keeps the action enabled for leaving picture in picture when the
        // selected tab has no video of its own.
        t["togglePictureInPicture"] = [](const PageActionContext& c) { return c.pictureInPictureTabFound || c.selectedTabHasVideo; };
        for (const char* name : {"openURL", "newBrowserTab", "newPrivateBrowserTab", "toggleRawViewMode", "toggleWebInspector"})
            t[name] = notApp;
        return t;
    }();
    return table;
}

// NaN, infinity, zero and negative levels are replaced before the step is added, because clamping
// would let NaN through. A level of 0 therefore zooms in to 1.1.
double startingLevel(double level) { return std::isfinite(level) && level > 0 ? level : 1.0; }

}  // namespace

bool isPageActionEnabled(const std::string& action, const PageActionContext& context) {
    const auto& table = rules();
    auto rule = table.find(action);
    // The end test must come first, as it both lets unknown names pass and keeps the end iterator
    // from being dereferenced.
    return rule == table.end() || rule->second(context);
}

const std::vector<std::string>& validatedPageActions() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        // The names come out in the map's sorted order, not in the order the rules were added.
        for (const auto& [name, rule] : rules()) list.push_back(name);
        return list;
    }();
    return names;
}

std::string pictureInPictureTitle(bool pictureInPictureTabFound) {
    return pictureInPictureTabFound ? QM_TR("Exit Picture in Picture", "Workspace interface")
                                    : QM_TR("Enter Picture in Picture", "Workspace interface");
}

// The step is added before clamping, so 4.95 becomes 5.05 and then 5.0. A level already out of
// range is pulled back in either direction: zooming out from 8 gives 5.0.
double zoomedIn(double level) { return std::clamp(startingLevel(level) + kZoomStep, kMinimumZoom, kMaximumZoom); }
double zoomedOut(double level) { return std::clamp(startingLevel(level) - kZoomStep, kMinimumZoom, kMaximumZoom); }

std::optional<std::size_t> validTabIndex(long long index, std::size_t count) {
    // The sign is ruled out before the cast to unsigned. With 3 tabs, 2 passes while 3 and -1 give
    // nothing; with no tabs every index fails.
    if (index < 0 || static_cast<unsigned long long>(index) >= count) return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::optional<std::size_t> tabIndexForNumber(long long number, std::size_t count, bool isApp) {
    if (isApp || number < 1 || number > 9 || count == 0) return std::nullopt;
    // With 4 tabs, number 7 becomes min(7, 4) - 1 = 3, the last tab, and number 2 becomes 1. The
    // check for zero tabs above keeps the subtraction from wrapping around.
    return std::min(static_cast<std::size_t>(number), count) - 1;
}

}  // namespace quenmar
