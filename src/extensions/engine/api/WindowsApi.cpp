/*
 * Answers the chrome.windows calls from the browser mirror and passes changes on to the browser
 * through the mirror's host. call finds the extension's context, refreshes the mirror and hands
 * over to a handler, so the handlers read a current state. create, update and remove refresh the
 * mirror again after the host has acted, so that what follows sees the result. get, update and
 * remove resolve their window id through visibleWindow, which also applies the private window
 * rule.
 */
#include "extensions/engine/api/WindowsApi.h"

#include "extensions/engine/ApiArguments.h"

namespace quenmar {
namespace {

using nlohmann::json;

// Numbers are printed as integers and other values as JSON, so a missing id reads "No window with
// id: null."
std::string noWindow(const json& id) { return "No window with id: " + (id.is_number() ? std::to_string(id.get<std::int64_t>()) : id.dump()) + "."; }

// The comparison is exact, so "Maximized" is not a state.
bool isWindowState(const std::string& state) {
    return state == "normal" || state == "minimized" || state == "maximized" || state == "fullscreen";
}

// Gives 800 for 800, but nothing for 800.5, "800" or a missing key, which leaves that size unset
// in the request. contains comes first because operator[] on a const object must not be given a
// missing key.
std::optional<int> dimension(const json& data, const char* key) {
    if (data.contains(key) && data[key].is_number_integer()) return data[key].get<int>();
    return std::nullopt;
}

}  // namespace

// The context goes to both places: call looks it up here, and the mirror gets it for its own work.
void WindowsApi::extensionLoaded(const ExtensionApiContext& context) {
    contexts_[context.recordId] = context;
    mirror_->extensionLoaded(context);
}

void WindowsApi::extensionUnloaded(const std::string& recordId) {
    contexts_.erase(recordId);
    mirror_->extensionUnloaded(recordId);
}

// Resolves the id an extension passed, including the constant for the current window, to a window
// it may see. A private window it may not see gives the same error as one that does not exist, so
// the answer does not reveal it.
Result<ExtensionWindowState> WindowsApi::visibleWindow(const ExtensionCaller& caller, const json& id) const {
    if (!id.is_number_integer()) return failure(noWindow(id));
    auto windowId = id.get<std::int64_t>();
    if (windowId == kExtensionWindowIdCurrent) {
        auto current = mirror_->currentWindowId(caller);
        if (!current) return failure("No current window.");
        windowId = *current;
    }
    const auto* window = mirror_->current().window(windowId);
    if (!window || !mirror_->maySee(caller.recordId, window->incognito)) return failure(noWindow(id));
    // Returned by value, so update and remove can still use its id after the mirror has been
    // refreshed.
    return *window;
}

void WindowsApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = contexts_.find(caller.recordId);
    if (found == contexts_.end()) return reply(failure("The extension is not loaded."));
    // A copy, so the handlers do not depend on the map entry staying in place.
    const auto context = found->second;
    // Must come before the handlers, since visibleWindow, describe and getAll read
    // mirror_->current() without refreshing it.
    mirror_->refresh();
    const auto& first = api::argument(arguments, 0);
    if (method == "getAll") {
        // value throws on JSON that is not an object, so a missing or malformed argument is
        // replaced by an empty object.
        const auto options = first.is_object() ? first : json::object();
        std::set<std::string> types;
        if (options.contains("windowTypes") && options["windowTypes"].is_array())
            for (const auto& type : options["windowTypes"])
                if (type.is_string()) types.insert(type.get<std::string>());
        auto list = json::array();
        for (const auto& window : mirror_->current().windows) {
            if (!mirror_->maySee(caller.recordId, window.incognito)) continue;
            // An empty set means no limit. With windowTypes ["popup"] normal windows are skipped;
            // a list without strings leaves the set empty and lists both kinds.
            if (!types.empty() && !types.count(window.popup ? "popup" : "normal")) continue;
            list.push_back(mirror_->windowJSON(context, window, options.value("populate", false)));
        }
        return reply(list);
    }
    if (method == "get") {
        auto window = visibleWindow(caller, first);
        if (!window) return reply(window.error());
        return reply(describe(context, window->id, api::argument(arguments, 1)));
    }
    // The id may be empty if there is no such window; describe turns that into an error.
    if (method == "getCurrent") return reply(describe(context, mirror_->currentWindowId(caller), first));
    if (method == "getLastFocused") return reply(describe(context, mirror_->lastFocusedWindowId(caller.recordId), first));
    if (method == "create") return reply(create(context, first));
    if (method == "update") return reply(update(caller, context, arguments));
    if (method == "remove") return reply(remove(caller, first));
    reply(failure("The extension API windows." + method + " is not available."));
}

// Shared by get, getCurrent and getLastFocused. An empty id and an id the mirror does not know
// fail alike.
Result<json> WindowsApi::describe(const ExtensionApiContext& context, std::optional<std::int64_t> windowId, const json& options) const {
    const auto* window = windowId ? mirror_->current().window(*windowId) : nullptr;
    if (!window) return failure("No current window.");
    return mirror_->windowJSON(context, *window, options.is_object() && options.value("populate", false));
}

// The whole request is checked before the host is asked, so bad input opens no window.
Result<json> WindowsApi::create(const ExtensionApiContext& context, const json& data) {
    const auto info = data.is_object() ? data : json::object();
    if (info.value("incognito", false)) return failure("Extensions cannot open private windows.");
    std::vector<std::string> urls;
    // url may be a string or a list. Both end up in urls, and list entries that are not strings
    // are dropped before the count below.
    if (info.contains("url") && info["url"].is_string()) urls.push_back(info["url"].get<std::string>());
    if (info.contains("url") && info["url"].is_array())
        for (const auto& url : info["url"])
            if (url.is_string()) urls.push_back(url.get<std::string>());
    // A new window takes no existing tab and opens one page at most.
    if (urls.size() > 1 || (info.contains("tabId") && !info["tabId"].is_null())) return failure("A new window can open only one new page.");
    ExtensionNewWindow request;
    if (!urls.empty()) {
        QM_TRY(auto url, api::extensionOpenableURL(urls.front(), api::extensionBaseURL(context.recordId)));
        request.url = url;
    }
    request.focused = info.value("focused", true);
    const auto type = info.value("type", std::string("normal"));
    // "panel" opens as a popup; other type strings give a normal window.
    request.popup = type == "popup" || type == "panel";
    if (info.contains("state") && info["state"].is_string()) {
        const auto state = info["state"].get<std::string>();
        // An unknown state string is an error, while a state that is not a string is ignored by
        // the test above.
        if (!isWindowState(state)) return api::invocationError("windows.create", "Invalid value for state.");
        request.state = state;
    }
    request.width = dimension(info, "width");
    request.height = dimension(info, "height");
    QM_TRY(auto id, mirror_->host().createWindow(request));
    // Records which extension opened the window. remove asks for this record, so without it the
    // extension could not close its own window.
    mirror_->noteWindowOpened(id, context.recordId);
    // The new window has to be read into the mirror before it can be described; the earlier
    // refresh in call ran before it existed.
    const auto* window = mirror_->refresh().window(id);
    if (!window) return failure("The browser could not open a window.");
    return mirror_->windowJSON(context, *window, true);
}

// Just the given properties are set: {"width": 800} leaves focus, state and height empty in the
// update. Checks come before updateWindow, so an invalid state changes nothing.
Result<json> WindowsApi::update(const ExtensionCaller& caller, const ExtensionApiContext& context, const json& arguments) {
    QM_TRY(auto window, visibleWindow(caller, api::argument(arguments, 0)));
    const auto& info = api::argument(arguments, 1);
    if (!info.is_object()) return api::invocationError("windows.update", "No matching signature.");
    ExtensionWindowUpdate update;
    if (info.contains("focused") && info["focused"].is_boolean()) update.focused = info["focused"].get<bool>();
    if (info.contains("state") && info["state"].is_string()) {
        const auto state = info["state"].get<std::string>();
        if (!isWindowState(state)) return api::invocationError("windows.update", "Invalid value for state.");
        update.state = state;
    }
    update.width = dimension(info, "width");
    update.height = dimension(info, "height");
    QM_TRY_STATUS(mirror_->host().updateWindow(window.id, update));
    const auto* now = mirror_->refresh().window(window.id);
    // The window can be gone by now. The update itself succeeded, so the answer is null instead of
    // an error.
    if (!now) return json();
    return mirror_->windowJSON(context, *now, false);
}

// Visibility is tested before ownership, so an id the extension may not see gets the "No window"
// error and not the one about who opened it.
Result<json> WindowsApi::remove(const ExtensionCaller& caller, const json& id) {
    QM_TRY(auto window, visibleWindow(caller, id));
    if (!mirror_->openedWindow(window.id, caller.recordId)) return failure("An extension can close only a window it opened.");
    QM_TRY_STATUS(mirror_->host().removeWindow(window.id));
    // Brings the mirror up to date before the reply is sent.
    mirror_->refresh();
    return json();
}

}  // namespace quenmar
