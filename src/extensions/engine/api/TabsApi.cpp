/*
 * Answers an extension's tab calls from the mirror's snapshot of windows and tabs, and sends
 * changes to the browser through the mirror's host. Control enters at call, which needs a context
 * stored earlier by extensionLoaded, refreshes the mirror and picks the work by method name. Tabs
 * are looked up with visibleTab or currentTab; create, update and remove refresh again once the
 * host has acted, so that what is read next shows the new state.
 */
#include "extensions/engine/api/TabsApi.h"

#include "extensions/engine/ExtensionFrameChannels.h"
#include "extensions/engine/ExtensionMatchPattern.h"
#include "extensions/engine/ApiArguments.h"
#include "extensions/engine/api/ScriptInjection.h"

namespace quenmar {
namespace {

using nlohmann::json;

// A numeric id prints bare, so 7 gives "No tab with id: 7."; any other value prints as its JSON,
// so null gives "No tab with id: null."
std::string noTab(const json& id) { return "No tab with id: " + (id.is_number() ? std::to_string(id.get<std::int64_t>()) : id.dump()) + "."; }

void recordNote(const ExtensionApiContext& context, const std::string& key) {
    if (context.recordNote) context.recordNote(key);
}

// True rules the tab out. A missing key or a non-boolean value sets no condition: with {"active":
// true} an inactive tab differs, with {} none does.
bool flagDiffers(const json& filter, const char* key, bool value) {
    auto it = filter.find(key);
    return it != filter.end() && it->is_boolean() && it->get<bool>() != value;
}

// A "url" filter: one match pattern or a list of them.
std::optional<std::vector<ExtensionMatchPattern>> urlPatterns(const json& value) {
    std::vector<std::string> texts;
    if (value.is_string()) texts.push_back(value.get<std::string>());
    else if (value.is_array())
        for (const auto& entry : value)
            if (entry.is_string()) texts.push_back(entry.get<std::string>());
    std::vector<ExtensionMatchPattern> patterns;
    for (const auto& text : texts) {
        auto pattern = ExtensionMatchPattern::parse(text);
        // One pattern that does not parse discards the whole list, so query reports an error
        // instead of matching with the rest.
        if (!pattern) return std::nullopt;
        patterns.push_back(*pattern);
    }
    return patterns;
}

}  // namespace

void TabsApi::extensionLoaded(const ExtensionApiContext& context) {
    contexts_[context.recordId] = context;
    mirror_->extensionLoaded(context);
}

// From here on call answers that the extension is not loaded, and tabArgument gives null.
void TabsApi::extensionUnloaded(const std::string& recordId) {
    contexts_.erase(recordId);
    mirror_->extensionUnloaded(recordId);
}

json TabsApi::tabArgument(const std::string& recordId, std::int64_t tabId) {
    auto context = contexts_.find(recordId);
    if (context == contexts_.end()) return json();
    // A tab opened a moment ago may not be in the picture yet.
    if (!mirror_->current().tab(tabId)) mirror_->refresh();
    // Looked up again after the refresh; an id still unknown and a tab hidden from the extension
    // both end as null.
    auto tab = visibleTab(recordId, tabId);
    return tab ? ExtensionBrowserMirror::tabJSON(context->second, *tab) : json();
}

// A non-integer id, an unknown tab and a hidden private tab give the same error, so the answer
// does not reveal that a hidden tab exists. The state is returned by value; update still reads it
// after the host has changed the tab.
Result<ExtensionTabState> TabsApi::visibleTab(const std::string& recordId, const json& id) const {
    if (!id.is_number_integer()) return failure(noTab(id));
    const auto* tab = mirror_->current().tab(id.get<std::int64_t>());
    if (!tab || !mirror_->maySee(recordId, tab->incognito)) return failure(noTab(id));
    return *tab;
}

// Without a current window no tab can match, and the loop falls through to the error.
Result<ExtensionTabState> TabsApi::currentTab(const ExtensionCaller& caller) const {
    const auto windowId = mirror_->currentWindowId(caller);
    for (const auto& tab : mirror_->current().tabs)
        if (windowId && tab.windowId == *windowId && tab.active) return tab;
    return failure("No current tab.");
}

void TabsApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = contexts_.find(caller.recordId);
    if (found == contexts_.end()) return reply(failure("The extension is not loaded."));
    // A copy, so the handlers do not depend on the map entry that extensionUnloaded erases.
    const auto context = found->second;
    mirror_->refresh();
    const auto& first = api::argument(arguments, 0);
    if (method == "query") return reply(query(caller, context, first));
    if (method == "get") {
        auto tab = visibleTab(caller.recordId, first);
        if (!tab) return reply(tab.error());
        return reply(ExtensionBrowserMirror::tabJSON(context, *tab));
    }
    if (method == "getCurrent") {
        // Only a page shown in a tab has a tab of its own.
        if (!caller.tabId || caller.surface == ExtensionCaller::Surface::ContentScript) return reply(json());
        // A tab that cannot be found answers null here, not the error that "get" gives.
        auto tab = visibleTab(caller.recordId, *caller.tabId);
        return reply(tab ? ExtensionBrowserMirror::tabJSON(context, *tab) : json());
    }
    if (method == "create") return reply(create(caller, context, first));
    if (method == "update") return reply(update(caller, context, arguments));
    if (method == "remove") return reply(remove(context, first));
    if (method == "reload") {
        // The first argument is either the id or the properties: reload(7, {"bypassCache": true})
        // names tab 7, reload({"bypassCache": true}) takes the current tab.
        auto tab = first.is_number_integer() ? visibleTab(caller.recordId, first) : currentTab(caller);
        if (!tab) return reply(tab.error());
        const auto& properties = first.is_object() ? first : api::argument(arguments, 1);
        const bool bypass = properties.is_object() && properties.value("bypassCache", false);
        auto done = mirror_->host().reloadTab(tab->id, bypass);
        return reply(done ? Result<json>(json()) : Result<json>(done.error()));
    }
    if (method == "sendMessage") {
        auto tab = visibleTab(caller.recordId, first);
        // A missing or hidden tab looks to the sender like one where nobody listens, instead of
        // giving the error with the id.
        if (!tab) return reply(failure(kNoReceiverText));
        const auto& options = api::argument(arguments, 2);
        std::optional<std::int64_t> frameId;
        // The key must be known to exist first, because operator[] on a const json does not allow
        // a missing one. Without an integer frameId the target frame stays unset.
        if (options.is_object() && options.contains("frameId") && options["frameId"].is_number_integer()) frameId = options["frameId"].get<std::int64_t>();
        json sender = {{"id", caller.uniqueIdentifier}, {"url", caller.url}};
        // An origin is written without a trailing slash, so the last character of the base URL is
        // cut.
        if (caller.surface == ExtensionCaller::Surface::Background) sender["origin"] = api::extensionBaseURL(caller.recordId).substr(0, api::extensionBaseURL(caller.recordId).size() - 1);
        return mirror_->host().sendToTab(caller.recordId, tab->id, frameId, api::argument(arguments, 1), sender, std::move(reply));
    }
    if (method == "executeScript" || method == "insertCSS" || method == "removeCSS") return inject(caller, context, method, arguments, std::move(reply));
    reply(failure("The extension API tabs." + method + " is not available."));
}

// Each test in the loop can only drop a tab, so the filters combine as "and", and an empty filter
// returns all tabs the extension may see. A filter that is not an object counts as empty.
Result<json> TabsApi::query(const ExtensionCaller& caller, const ExtensionApiContext& context, const json& filter) {
    const auto info = filter.is_object() ? filter : json::object();
    const auto& snapshot = mirror_->current();
    const auto current = mirror_->currentWindowId(caller);
    const auto lastFocused = mirror_->lastFocusedWindowId(caller.recordId);
    std::optional<std::vector<ExtensionMatchPattern>> urls;
    if (info.contains("url") && !info["url"].is_null()) {
        urls = urlPatterns(info["url"]);
        if (!urls) return api::invocationError("tabs.query", "'url' must be a valid match pattern.");
    }
    std::optional<std::int64_t> windowId;
    if (info.contains("windowId") && info["windowId"].is_number_integer()) {
        windowId = info["windowId"].get<std::int64_t>();
        // With no current window the filter becomes the "none" id. Leaving it unset would let tabs
        // of all windows through.
        if (*windowId == kExtensionWindowIdCurrent) windowId = current.value_or(kExtensionWindowIdNone);
    }
    auto result = json::array();
    for (const auto& tab : snapshot.tabs) {
        if (!mirror_->maySee(caller.recordId, tab.incognito)) continue;
        const auto* window = snapshot.window(tab.windowId);
        // The active tab is the one that counts as highlighted. Tabs count as not discarded, so
        // {"discarded": true} returns nothing.
        if (flagDiffers(info, "active", tab.active) || flagDiffers(info, "highlighted", tab.active) || flagDiffers(info, "pinned", tab.pinned) ||
            flagDiffers(info, "audible", tab.audible) || flagDiffers(info, "muted", tab.muted) || flagDiffers(info, "discarded", false))
            continue;
        // If the current window is unknown the comparison is false: "currentWindow": true drops
        // the tab, false keeps it. The next test works the same way.
        if (flagDiffers(info, "currentWindow", current && tab.windowId == *current)) continue;
        if (flagDiffers(info, "lastFocusedWindow", lastFocused && tab.windowId == *lastFocused)) continue;
        if (windowId && tab.windowId != *windowId) continue;
        // A tab whose window is not in the snapshot counts as "normal".
        if (info.contains("windowType") && info["windowType"].is_string() &&
            info["windowType"].get<std::string>() != (window && window->popup ? "popup" : "normal"))
            continue;
        if (info.contains("status") && info["status"].is_string() && info["status"].get<std::string>() != (tab.loading ? "loading" : "complete"))
            continue;
        if (info.contains("index") && info["index"].is_number_integer() && info["index"].get<std::int64_t>() != static_cast<std::int64_t>(tab.index))
            continue;
        // Address and title filters see only the pages the extension may read.
        const bool readable = ExtensionBrowserMirror::mayReadTab(context, tab.url);
        // An unreadable page is dropped, not passed, since a match would tell the extension about
        // an address or title it may not read.
        if (urls && (!readable || !matchesAny(*urls, tab.url))) continue;
        if (info.contains("title") && info["title"].is_string() && (!readable || !globMatches(info["title"].get<std::string>(), tab.title)))
            continue;
        result.push_back(ExtensionBrowserMirror::tabJSON(context, tab));
    }
    return result;
}

// The checks on window and address come before createTab, so a call they refuse opens nothing.
Result<json> TabsApi::create(const ExtensionCaller& caller, const ExtensionApiContext& context, const json& properties) {
    const auto info = properties.is_object() ? properties : json::object();
    const auto& snapshot = mirror_->current();
    std::optional<std::int64_t> windowId = mirror_->currentWindowId(caller);
    // The "current" id is passed over here, which keeps the caller's window chosen above.
    if (info.contains("windowId") && info["windowId"].is_number_integer() && info["windowId"].get<std::int64_t>() != kExtensionWindowIdCurrent) {
        windowId = info["windowId"].get<std::int64_t>();
        const auto* window = snapshot.window(*windowId);
        if (!window || !mirror_->maySee(caller.recordId, window->incognito)) return failure("No window with id: " + std::to_string(*windowId) + ".");
    }
    const auto* window = windowId ? snapshot.window(*windowId) : nullptr;
    if (!window) return failure("No browser window is available to create a tab.");
    const auto base = api::extensionBaseURL(context.recordId);
    QM_TRY(auto url, api::extensionOpenableURL(info.value("url", std::string()), base));
    // The extension's own pages belong to ordinary browsing.
    if (window->incognito && url.rfind(base, 0) == 0) {
        recordNote(context, "privateExtensionTabs");
        return failure("Extension pages cannot open inside this browsing session.");
    }
    ExtensionNewTab request;
    request.url = url;
    request.windowId = window->id;
    // Negative positions are raised to 0 before the cast; -1 would otherwise become the largest
    // std::size_t.
    if (info.contains("index") && info["index"].is_number_integer()) request.index = static_cast<std::size_t>(std::max<std::int64_t>(0, info["index"].get<std::int64_t>()));
    // "active" wins over "selected", and with neither the tab opens active: {"selected": false}
    // gives false, {"active": true, "selected": false} gives true.
    request.active = info.value("active", info.value("selected", true));
    request.muted = info.value("muted", false);
    QM_TRY(auto id, mirror_->host().createTab(request));
    // The host returns just an id, so the refresh is needed to find the new tab and describe it.
    const auto* tab = mirror_->refresh().tab(id);
    if (!tab) return failure("The browser could not create the requested tab.");
    // Pinned sites are the person's own: the tab opens all the same, unpinned.
    if (info.contains("pinned") && info["pinned"] == true) recordNote(context, "tabPresentation");
    return ExtensionBrowserMirror::tabJSON(context, *tab);
}

Result<json> TabsApi::update(const ExtensionCaller& caller, const ExtensionApiContext& context, const json& arguments) {
    const auto& first = api::argument(arguments, 0);
    QM_TRY(auto tab, first.is_number_integer() ? visibleTab(caller.recordId, first) : currentTab(caller));
    // With an id first the properties come second; without one they are the first argument and the
    // current tab is meant.
    const auto& properties = first.is_number_integer() ? api::argument(arguments, 1) : first;
    if (!properties.is_object()) return api::invocationError("tabs.update", "No matching signature.");
    ExtensionTabUpdate update;
    if (properties.contains("url") && properties["url"].is_string()) {
        const auto base = api::extensionBaseURL(context.recordId);
        QM_TRY(auto url, api::extensionOpenableURL(properties["url"].get<std::string>(), base));
        // Refused before updateTab runs, so the other properties of the call are not applied
        // either.
        if (tab.incognito && url.rfind(base, 0) == 0) {
            recordNote(context, "privateExtensionTabs");
            return failure("Extension pages cannot open inside this browsing session.");
        }
        update.url = url;
    }
    // nullopt keeps "not asked for" apart from an explicit false.
    auto flag = [&](const char* key) -> std::optional<bool> {
        if (properties.contains(key) && properties[key].is_boolean()) return properties[key].get<bool>();
        return std::nullopt;
    };
    update.active = flag("active");
    // Read just when "active" is not given as a boolean, so {"active": false, "highlighted": true}
    // stays false.
    if (!update.active) update.active = flag("highlighted");
    update.muted = flag("muted");
    const auto pinned = flag("pinned");
    QM_TRY_STATUS(mirror_->host().updateTab(tab.id, update));
    // Nor does an extension pin or unpin one of the person's tabs.
    if (pinned && *pinned != tab.pinned) recordNote(context, "tabPresentation");
    const auto* now = mirror_->refresh().tab(tab.id);
    // The host accepted the update, so a tab gone by now answers null and not an error.
    if (!now) return json();
    return ExtensionBrowserMirror::tabJSON(context, *now);
}

// Checks all ids before closing the first tab: with [4, 99] and no tab 99, the call fails and tab
// 4 stays open. A single id is treated as a list of one.
Result<json> TabsApi::remove(const ExtensionApiContext& context, const json& ids) {
    const auto list = ids.is_array() ? ids : json::array({ids});
    std::vector<std::int64_t> tabs;
    for (const auto& id : list) {
        QM_TRY(auto tab, visibleTab(context.recordId, id));
        tabs.push_back(tab.id);
    }
    for (auto id : tabs) {
        // A failure from the host ends the loop; tabs closed before it stay closed.
        QM_TRY_STATUS(mirror_->host().removeTab(id));
    }
    mirror_->refresh();
    return json();
}

void TabsApi::inject(const ExtensionCaller& caller, const ExtensionApiContext& context, const std::string& method, const json& arguments,
                     ExtensionApiReply reply) {
    if (api::manifestVersion(context.manifest) >= 3)
        return reply(failure("tabs." + method + " is not available in manifest version 3; use the scripting namespace."));
    const auto& first = api::argument(arguments, 0);
    auto tab = first.is_number_integer() ? visibleTab(caller.recordId, first) : currentTab(caller);
    if (!tab) return reply(tab.error());
    const auto& details = first.is_number_integer() ? api::argument(arguments, 1) : first;
    if (!details.is_object()) return reply(api::invocationError("tabs." + method, "No matching signature."));
    ScriptInjection injection;
    if (details.contains("code") && details["code"].is_string()) injection.code = details["code"].get<std::string>();
    if (details.contains("file") && details["file"].is_string()) {
        // Leading slashes go, so "/js/a.js" and "js/a.js" name the same file.
        auto file = details["file"].get<std::string>();
        while (!file.empty() && file.front() == '/') file.erase(file.begin());
        injection.files.push_back(file);
    }
    if (injection.code && !injection.files.empty()) return reply(failure("Code and file should not be specified at the same time in the second argument."));
    injection.allFrames = details.value("allFrames", false);
    // insertCSS and removeCSS both carry a style sheet; the second flag tells them apart.
    injection.isStyleSheet = method != "executeScript";
    injection.removesStyleSheet = method == "removeCSS";
    const bool script = !injection.isStyleSheet;
    // reply and script are captured by value, so the callback does not lean on this call's locals.
    // Errors and style sheet results pass through unchanged.
    runScriptInjection(*mirror_, context, tab->id, injection, [reply, script](Result<json> results) {
        if (!results || !script) return reply(std::move(results));
        // Version 2 answers each frame's value alone.
        auto values = json::array();
        // [{"result": 1}, {}] becomes [1, null]: a frame without a result keeps its place.
        for (const auto& frame : *results) values.push_back(frame.value("result", json()));
        reply(values);
    });
}

}  // namespace quenmar
