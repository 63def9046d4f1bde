/*
 * Turns successive snapshots of the browser's windows and tabs into the `windows.*` and `tabs.*`
 * events of each loaded extension. A change signal from the host leads to `refresh`, which takes a
 * new snapshot, compares it with the kept one through `diffBrowserSnapshots`, and hands each
 * change to `report` for each extension. `report` applies that extension's private-window access
 * and its right to read a tab's address before sending. The JSON builders and window lookups work
 * from the same kept snapshot, so their answers are as fresh as the last refresh.
 */
#include "extensions/engine/ExtensionBrowserMirror.h"

#include <algorithm>
#include <utility>

#include "extensions/engine/ExtensionAccess.h"
#include "extensions/engine/ExtensionMatchPattern.h"
#include "extensions/engine/ApiArguments.h"
#include "foundation/AsciiText.h"

namespace quenmar {
namespace {

using nlohmann::json;
using Kind = ExtensionBrowserChange::Kind;

// Builds the changeInfo of tabs.onUpdated from the fields that differ; an empty object means there
// is nothing to report. A value that became empty still counts as a change and is sent as an empty
// string.
json changedFields(const ExtensionTabState& before, const ExtensionTabState& after) {
    json info = json::object();
    if (before.loading != after.loading) info["status"] = after.loading ? "loading" : "complete";
    if (before.url != after.url) info["url"] = after.url;
    if (before.title != after.title) info["title"] = after.title;
    if (before.favIconUrl != after.favIconUrl) info["favIconUrl"] = after.favIconUrl;
    if (before.pinned != after.pinned) info["pinned"] = after.pinned;
    if (before.audible != after.audible) info["audible"] = after.audible;
    if (before.muted != after.muted) info["mutedInfo"] = {{"muted", after.muted}};
    return info;
}

// A tab found in the same window in both snapshots, with its index in each.
struct Stayed {
    std::int64_t id;
    std::size_t oldIndex;
    std::size_t newIndex;
};

// The moves that turn the old order of a window's remaining tabs into the new one, each with the place
// the tab had just before its own move, so that a listener replaying them ends with the new order.
std::vector<std::pair<std::int64_t, std::pair<std::size_t, std::size_t>>> tabMoves(std::vector<Stayed> stayed) {
    // Replays the change on a list of ids: the old order is the start, and each place is filled
    // from the left with the tab that belongs there. From A B C to C A B, C is found at 2 and
    // moved to 0, after which A and B already fit, so one move is reported. From A B C to B C A it
    // takes two: B from 1 to 0, then C from 2 to 1.
    std::sort(stayed.begin(), stayed.end(), [](const Stayed& a, const Stayed& b) { return a.oldIndex < b.oldIndex; });
    std::vector<std::int64_t> order;
    for (const auto& entry : stayed) order.push_back(entry.id);
    std::sort(stayed.begin(), stayed.end(), [](const Stayed& a, const Stayed& b) { return a.newIndex < b.newIndex; });
    std::vector<std::pair<std::int64_t, std::pair<std::size_t, std::size_t>>> moves;
    for (std::size_t target = 0; target < stayed.size(); ++target) {
        // Both lists hold the same ids, so the search succeeds, and since places left of `target`
        // are settled, `at` is never smaller than `target`.
        const auto at = static_cast<std::size_t>(std::find(order.begin(), order.end(), stayed[target].id) - order.begin());
        if (at == target) continue;
        order.erase(order.begin() + static_cast<long>(at));
        order.insert(order.begin() + static_cast<long>(target), stayed[target].id);
        moves.push_back({stayed[target].id, {at, target}});
    }
    return moves;
}

}  // namespace

const ExtensionWindowState* ExtensionBrowserSnapshot::window(std::int64_t id) const {
    for (const auto& window : windows)
        if (window.id == id) return &window;
    return nullptr;
}

const ExtensionTabState* ExtensionBrowserSnapshot::tab(std::int64_t id) const {
    for (const auto& tab : tabs)
        if (tab.id == id) return &tab;
    return nullptr;
}

// The order of the result is the order listeners see: new windows, then created, detached and
// attached tabs, moves, updates, activations, removed tabs and removed windows. New windows lead
// so that a tab event never names a window not yet announced. Focus comes either just before the
// activations or at the very end.
std::vector<ExtensionBrowserChange> diffBrowserSnapshots(const ExtensionBrowserSnapshot& before, const ExtensionBrowserSnapshot& after) {
    std::vector<ExtensionBrowserChange> changes;
    for (const auto& window : after.windows)
        if (!before.window(window.id)) changes.push_back({.kind = Kind::windowCreated, .window = window});

    std::map<std::int64_t, std::vector<Stayed>> stayed;
    for (const auto& tab : after.tabs) {
        const auto* old = before.tab(tab.id);
        if (!old) {
            changes.push_back({.kind = Kind::tabCreated, .tab = tab});
        } else if (old->windowId != tab.windowId) {
            // The detach carries the tab as it was, with its old window and index, and the attach
            // carries it as it is now. Such a tab is kept out of `stayed`, so it gets no move
            // event as well.
            changes.push_back({.kind = Kind::tabDetached, .tab = *old, .oldWindowId = old->windowId, .oldIndex = old->index});
            changes.push_back({.kind = Kind::tabAttached, .tab = tab});
        } else {
            stayed[tab.windowId].push_back({tab.id, old->index, tab.index});
        }
    }
    for (auto& [windowId, list] : stayed) {
        for (const auto& [id, places] : tabMoves(list)) {
            // The tab is sent with the index it has at this step of the replay, which can differ
            // from its final index when tabs were also opened, closed or moved between windows.
            auto moved = *after.tab(id);
            moved.index = places.second;
            changes.push_back({.kind = Kind::tabMoved, .tab = moved, .fromIndex = places.first});
        }
    }
    for (const auto& tab : after.tabs) {
        const auto* old = before.tab(tab.id);
        if (!old) continue;
        auto info = changedFields(*old, tab);
        // Both snapshots show the tab at rest, so comparing `loading` finds nothing; only the
        // counter tells of the load. If it went from 3 to 4 and address and title changed, two
        // updates follow: {status: loading, url} and {status: complete, title}. The address is
        // erased from the second so that it is not reported twice.
        if (tab.loadsStarted != old->loadsStarted && !old->loading && !tab.loading) {
            // A whole load began and ended between two looks: its start goes first, with its address.
            json started = {{"status", "loading"}};
            if (info.contains("url")) started["url"] = info["url"];
            info.erase("url");
            // The tab object sent with the first update must also say "loading", hence the altered
            // copy.
            auto loading = tab;
            loading.loading = true;
            changes.push_back({.kind = Kind::tabUpdated, .tab = loading, .changeInfo = std::move(started)});
            info["status"] = "complete";
        }
        if (!info.empty()) changes.push_back({.kind = Kind::tabUpdated, .tab = tab, .changeInfo = std::move(info)});
    }
    std::vector<ExtensionBrowserChange> activations;
    for (const auto& tab : after.tabs) {
        if (!tab.active) continue;
        const auto* old = before.tab(tab.id);
        // A tab that was active and stays so in the same window is no news. One that arrives
        // active in another window is reported, as is a new active tab.
        if (old && old->active && old->windowId == tab.windowId) continue;
        activations.push_back({.kind = Kind::tabActivated, .tab = tab});
    }
    std::optional<ExtensionBrowserChange> focus;
    if (before.focusedWindowId != after.focusedWindowId) {
        // A focused id that matches no window in the snapshot is reported as focus on no window.
        const auto* focused = after.focusedWindowId ? after.window(*after.focusedWindowId) : nullptr;
        focus = ExtensionBrowserChange{.kind = Kind::focusChanged, .focusedWindowId = focused ? after.focusedWindowId : std::nullopt,
                                       .focusIncognito = focused && focused->incognito};
    }
    // Switching to a tab of the key window's other group (ordinary or private) moves the focus to that
    // group first, then activates the tab. A window that is new this time reports its tab first.
    const bool focusLeads = focus && focus->focusedWindowId && before.window(*focus->focusedWindowId) &&
                            std::any_of(activations.begin(), activations.end(), [&](const auto& change) { return change.tab.windowId == *focus->focusedWindowId; });
    // The exchange empties `focus`, so the check at the end does not add the same change again.
    if (focusLeads) changes.push_back(*std::exchange(focus, std::nullopt));
    changes.insert(changes.end(), activations.begin(), activations.end());
    // A tab that goes with its window is reported closed like any other: windows.onRemoved tells the rest.
    for (const auto& tab : before.tabs)
        if (!after.tab(tab.id)) changes.push_back({.kind = Kind::tabRemoved, .tab = tab});
    for (const auto& window : before.windows)
        if (!after.window(window.id)) changes.push_back({.kind = Kind::windowRemoved, .window = window});
    if (focus) changes.push_back(*focus);
    return changes;
}

ExtensionBrowserMirror::ExtensionBrowserMirror(std::unique_ptr<ExtensionBrowserWindows> host, ExtensionEventSink& events)
    : host_(std::move(host)), events_(events) {
    // While no extension is loaded, changes are ignored and the snapshot goes stale; the first
    // `extensionLoaded` takes a new one.
    host_->setChangeHandler([this] {
        if (!contexts_.empty()) refresh();
    });
}

void ExtensionBrowserMirror::extensionLoaded(const ExtensionApiContext& context) {
    if (contexts_.empty()) snapshot_ = host_->snapshot();  // the first extension sees no events for what was already there
    contexts_[context.recordId] = context;
}

void ExtensionBrowserMirror::extensionUnloaded(const std::string& recordId) {
    contexts_.erase(recordId);
    // Forgetting the last reported focus lets the extension hear of the next focus change after a
    // reload, even if the window is the same one.
    reportedFocus_.erase(recordId);
    for (auto it = openers_.begin(); it != openers_.end();) it = it->second == recordId ? openers_.erase(it) : std::next(it);
}

const ExtensionBrowserSnapshot& ExtensionBrowserMirror::refresh() {
    auto next = host_->snapshot();
    const auto changes = diffBrowserSnapshots(snapshot_, next);
    // The new snapshot is stored before any event goes out, so a listener that asks for tabs or
    // windows sees the new state, and a refresh started from a listener does not find the same
    // changes again.
    snapshot_ = std::move(next);
    for (auto it = openers_.begin(); it != openers_.end();) it = snapshot_.window(it->first) ? std::next(it) : openers_.erase(it);
    // A listener may unload an extension: walk a copy.
    const auto contexts = contexts_;
    for (const auto& change : changes)
        for (const auto& [recordId, context] : contexts) report(context, change);
    // Observers hear of closed tabs after the extensions do, and of private tabs too, since no
    // extension's access is checked here.
    for (const auto& change : changes)
        if (change.kind == ExtensionBrowserChange::Kind::tabRemoved)
            for (const auto& observer : tabRemovalObservers_) observer(change.tab.id);
    return snapshot_;
}

void ExtensionBrowserMirror::report(const ExtensionApiContext& context, const ExtensionBrowserChange& change) {
    const auto& recordId = context.recordId;
    auto send = [&](const char* name, json arguments) { events_.dispatchEvent(recordId, name, arguments); };
    // A change fills in either its window or its tab, so the kind decides which one's private flag
    // counts. A focus change skips the test below because it is still reported, as focus on no
    // window, when the window is hidden from the extension.
    const bool incognito = change.kind == Kind::windowCreated || change.kind == Kind::windowRemoved ? change.window.incognito : change.tab.incognito;
    if (change.kind != Kind::focusChanged && !maySee(recordId, incognito)) return;
    switch (change.kind) {
        case Kind::windowCreated: return send("windows.onCreated", json::array({windowJSON(context, change.window, false)}));
        case Kind::windowRemoved: return send("windows.onRemoved", json::array({change.window.id}));
        case Kind::tabCreated: return send("tabs.onCreated", json::array({tabJSON(context, change.tab)}));
        case Kind::tabDetached:
            return send("tabs.onDetached", json::array({change.tab.id, {{"oldWindowId", change.oldWindowId}, {"oldPosition", change.oldIndex}}}));
        case Kind::tabAttached:
            return send("tabs.onAttached", json::array({change.tab.id, {{"newWindowId", change.tab.windowId}, {"newPosition", change.tab.index}}}));
        case Kind::tabMoved:
            return send("tabs.onMoved", json::array({change.tab.id, {{"windowId", change.tab.windowId}, {"fromIndex", change.fromIndex}, {"toIndex", change.tab.index}}}));
        case Kind::tabUpdated: {
            auto info = change.changeInfo;
            // An extension that may not read the tab loses the three telling fields. {status, url}
            // shrinks to {status} and is sent; a change of title alone shrinks to nothing and
            // sends no event, which would otherwise reveal that something had changed.
            if (!mayReadTab(context, change.tab.url)) {
                info.erase("url");
                info.erase("title");
                info.erase("favIconUrl");
            }
            if (info.empty()) return;
            return send("tabs.onUpdated", json::array({change.tab.id, info, tabJSON(context, change.tab)}));
        }
        case Kind::tabActivated:
            return send("tabs.onActivated", json::array({{{"tabId", change.tab.id}, {"windowId", change.tab.windowId}}}));
        case Kind::tabRemoved:
            return send("tabs.onRemoved", json::array({change.tab.id, {{"windowId", change.tab.windowId}, {"isWindowClosing", false}}}));
        case Kind::focusChanged: {
            // A private window the extension may not see is focus on no window.
            const auto id = change.focusedWindowId && maySee(recordId, change.focusIncognito) ? *change.focusedWindowId : kExtensionWindowIdNone;
            // Different changes can look alike to one extension. Without private access, going
            // from an ordinary window to one private window and then to another gives "none"
            // twice, and the second is dropped. The value is stored before sending, so it already
            // holds if a listener causes another report.
            auto reported = reportedFocus_.find(recordId);
            if (reported != reportedFocus_.end() && reported->second == id) return;
            reportedFocus_[recordId] = id;
            return send("windows.onFocusChanged", json::array({id}));
        }
    }
}

bool ExtensionBrowserMirror::maySee(const std::string& recordId, bool incognito) const {
    return !incognito || host_->hasPrivateAccess(recordId);
}

bool ExtensionBrowserMirror::hasHostAccessTo(const ExtensionApiContext& context, const std::string& url) {
    // The shared access object includes grants made while the extension runs, so it goes before
    // the sets copied into the context, which serve only when it is absent.
    if (context.access) return context.access->hasHostAccess(url);
    const std::vector<std::string> origins(context.grantedOrigins.begin(), context.grantedOrigins.end());
    return hasHostAccess(parsePatterns(origins), url);
}

bool ExtensionBrowserMirror::mayReadTab(const ExtensionApiContext& context, const std::string& url) {
    // The "tabs" permission opens the address, title and icon of any tab the extension may see;
    // without it, access to the tab's own address decides, tab by tab.
    const bool tabs = context.access ? context.access->hasPermission("tabs") : context.grantedPermissions.count("tabs") > 0;
    return tabs || hasHostAccessTo(context, url);
}

// "highlighted" and "selected" follow `active`, while "discarded", "autoDiscardable" and "groupId"
// are fixed values. For a tab the extension may not read, the address, title and icon keys are
// missing rather than empty.
json ExtensionBrowserMirror::tabJSON(const ExtensionApiContext& context, const ExtensionTabState& tab) {
    json value = {{"id", tab.id},
                  {"index", tab.index},
                  {"windowId", tab.windowId},
                  {"active", tab.active},
                  {"highlighted", tab.active},
                  {"selected", tab.active},
                  {"pinned", tab.pinned},
                  {"audible", tab.audible},
                  {"mutedInfo", {{"muted", tab.muted}}},
                  {"discarded", false},
                  {"autoDiscardable", true},
                  {"status", tab.loading ? "loading" : "complete"},
                  {"incognito", tab.incognito},
                  {"groupId", -1}};
    if (mayReadTab(context, tab.url)) {
        value["url"] = tab.url;
        value["title"] = tab.title;
        if (!tab.favIconUrl.empty()) value["favIconUrl"] = tab.favIconUrl;
    }
    return value;
}

json ExtensionBrowserMirror::windowJSON(const ExtensionApiContext& context, const ExtensionWindowState& window, bool populate) const {
    json value = {{"id", window.id},
                  {"focused", window.focused},
                  {"incognito", window.incognito},
                  {"type", window.popup ? "popup" : "normal"},
                  {"state", window.state},
                  {"alwaysOnTop", window.alwaysOnTop},
                  {"left", window.left},
                  {"top", window.top},
                  {"width", window.width},
                  {"height", window.height}};
    // The tabs come from the kept snapshot, not from the host, so refresh first if the list must
    // be current. Private access is not checked here; the caller must have done that for the
    // window.
    if (populate) {
        auto tabs = json::array();
        for (const auto& tab : snapshot_.tabs)
            if (tab.windowId == window.id) tabs.push_back(tabJSON(context, tab));
        value["tabs"] = std::move(tabs);
    }
    return value;
}

std::optional<std::int64_t> ExtensionBrowserMirror::lastFocusedWindowId(const std::string& recordId) const {
    // The remembered window counts only if it still exists and the extension may see it. Otherwise
    // the first visible window in snapshot order is taken, and nothing is returned when all are
    // hidden or there are none.
    if (auto id = snapshot_.lastFocusedWindowId)
        if (const auto* window = snapshot_.window(*id); window && maySee(recordId, window->incognito)) return id;
    // The front-most window the extension may see.
    for (const auto& window : snapshot_.windows)
        if (maySee(recordId, window.incognito)) return window.id;
    return std::nullopt;
}

std::optional<std::int64_t> ExtensionBrowserMirror::currentWindowId(const ExtensionCaller& caller) const {
    // A caller shown in a tab means that tab's window, even if another has the focus. A background
    // caller has no tab, and a tab that is gone or hidden is treated the same way: the last
    // focused window stands in.
    if (caller.tabId)
        if (const auto* tab = snapshot_.tab(*caller.tabId); tab && maySee(caller.recordId, tab->incognito)) return tab->windowId;
    return lastFocusedWindowId(caller.recordId);
}

bool ExtensionBrowserMirror::openedWindow(std::int64_t windowId, const std::string& recordId) const {
    // An entry lasts until its window closes or its extension unloads, so a window without one
    // belongs to no extension and gives false.
    auto found = openers_.find(windowId);
    return found != openers_.end() && found->second == recordId;
}

namespace api {

// The record id is upper case and is lowered here for the address. The closing slash matters to
// the prefix test in `extensionOpenableURL`: without it, a longer host that begins with the same
// id would match.
std::string extensionBaseURL(const std::string& recordId) { return "webkit-extension://" + asciiLowercase(recordId) + "/"; }

Result<std::string> extensionOpenableURL(const std::string& requested, const std::string& baseURL) {
    if (requested.empty() || requested == "about:blank") return requested;
    const auto colon = requested.find(':');
    const auto slash = requested.find('/');
    const bool hasScheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
    if (!hasScheme) {
        // A path of the extension's own, as other browsers resolve it.
        auto path = requested;
        while (!path.empty() && path.front() == '/') path.erase(path.begin());
        return baseURL + path;
    }
    // The scheme is compared in lower case, so "HTTPS:" passes, but the address is returned as the
    // caller wrote it. Beyond web addresses, only full addresses under this extension's own base
    // get through; other schemes, such as "file:" or "javascript:", end in the failure.
    const auto scheme = asciiLowercase(requested.substr(0, colon));
    if (scheme == "http" || scheme == "https") return requested;
    if (requested.rfind(baseURL, 0) == 0) return requested;
    return failure("This URL cannot be opened by an extension.");
}

}  // namespace api

}  // namespace quenmar
