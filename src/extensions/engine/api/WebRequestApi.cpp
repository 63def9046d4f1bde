/*
 * Keeps the webRequest listeners that extension documents register and works out which of them
 * hear a given step of a request. call checks an addListener request and stores it in listeners_
 * under record id, document and listener id; deliveries later walks that map and returns messages
 * for its caller to send. An extension has to be loaded before its listeners hear anything,
 * because deliveries skips a listener whose record id has no entry in contexts_. Unloading an
 * extension or forgetting a document removes the matching listeners.
 */
#include "extensions/engine/api/WebRequestApi.h"

#include <algorithm>
#include <cctype>

#include "extensions/engine/ExtensionBrowserMirror.h"
#include "extensions/engine/ApiArguments.h"
#include "foundation/Logger.h"

namespace quenmar {

using nlohmann::json;

namespace {
// Keys come from the values: an underscore goes in before each capital, and existing underscores
// stay, so csp_report becomes CSP_REPORT and xmlhttprequest, with no capital, XMLHTTPREQUEST.
json enumOf(std::initializer_list<const char*> values) {
    json object = json::object();
    for (std::string value : values) {
        // main_frame → MAIN_FRAME, requestBody → REQUEST_BODY.
        std::string key;
        for (char c : value) {
            // The casts matter because isupper and toupper are undefined for negative char values.
            if (std::isupper(static_cast<unsigned char>(c))) key += '_';
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        object[key] = value;
    }
    return object;
}
}  // namespace

bool WebRequestApi::isAvailable(const ExtensionApiContext& context) const {
    return api::manifestListsPermission(context.manifest, "webRequest");
}

// These constants are for scripts to read. addListener checks against separate sets in
// WebRequestEvents.cpp, so a type or option added to one place has to be added to the other.
json WebRequestApi::bootstrap(const ExtensionApiContext&) const {
    return {
        {"MAX_HANDLER_BEHAVIOR_CHANGED_CALLS_PER_10_MINUTES", 20},
        {"ResourceType", enumOf({"main_frame", "sub_frame", "stylesheet", "script", "image", "font", "object", "xmlhttprequest",
                                 "ping", "csp_report", "media", "websocket", "webtransport", "webbundle", "other"})},
        {"OnBeforeRequestOptions", enumOf({"blocking", "requestBody", "extraHeaders"})},
        {"OnBeforeSendHeadersOptions", enumOf({"requestHeaders", "blocking", "extraHeaders"})},
        {"OnSendHeadersOptions", enumOf({"requestHeaders", "extraHeaders"})},
        {"OnHeadersReceivedOptions", enumOf({"blocking", "responseHeaders", "extraHeaders"})},
        {"OnAuthRequiredOptions", enumOf({"responseHeaders", "blocking", "asyncBlocking", "extraHeaders"})},
        {"OnResponseStartedOptions", enumOf({"responseHeaders", "extraHeaders"})},
        {"OnBeforeRedirectOptions", enumOf({"responseHeaders", "extraHeaders"})},
        {"OnCompletedOptions", enumOf({"responseHeaders", "extraHeaders"})},
        {"OnErrorOccurredOptions", enumOf({"extraHeaders"})},
    };
}

std::vector<std::string> WebRequestApi::methods() const {
    std::vector<std::string> names{"handlerBehaviorChanged"};
    // The events whose listeners the engine filters: their addListener and removeListener come here.
    for (const auto& event : events()) {
        // onAuthRequired, onBeforeRedirect and onActionIgnored have no stage and get no listener
        // methods; the other seven events give two names each, 15 in total with
        // handlerBehaviorChanged.
        if (!webRequestStage(event)) continue;
        names.push_back(event + ".addListener");
        names.push_back(event + ".removeListener");
    }
    return names;
}

void WebRequestApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    // Nothing caches listeners' answers here, so there is nothing to flush.
    if (method == "handlerBehaviorChanged") return reply(json());
    // "onCompleted.addListener" splits into the stage completed and the action addListener. A name
    // without a dot leaves the stage empty and is refused below.
    const auto dot = method.find('.');
    const auto stage = dot == std::string::npos ? std::nullopt : webRequestStage(method.substr(0, dot));
    const auto action = dot == std::string::npos ? std::string() : method.substr(dot + 1);
    if (!stage || (action != "addListener" && action != "removeListener")) return reply(failure("webRequest." + method + " is not a function."));
    const auto& id = api::argument(arguments, 0);
    // The document token is part of the key and the address of later messages, so a caller without
    // one cannot hold a listener.
    if (!id.is_string() || caller.document.empty()) return reply(failure("Malformed listener."));
    Key key{caller.recordId, caller.document, id.get<std::string>()};
    if (action == "removeListener") {
        // Erasing an unknown key does nothing, so removing a listener twice still succeeds.
        listeners_.erase(key);
        return reply(json());
    }
    const auto apiMethod = "webRequest." + method;
    // Filter and extra info are both parsed before the map is touched, so a refused addListener
    // leaves an earlier listener with the same id as it was.
    auto filter = WebRequestFilter::parse(api::argument(arguments, 1));
    if (!filter) return reply(api::invocationError(apiMethod, filter.error().message));
    auto extraInfo = WebRequestExtraInfo::parse(*stage, api::argument(arguments, 2));
    if (!extraInfo) return reply(api::invocationError(apiMethod, extraInfo.error().message));
    // insert reports true just for the first blocking listener of an extension, which keeps the
    // log to one line until the extension is unloaded.
    if (extraInfo->blocking && blockingNoted_.insert(caller.recordId).second)
        Logger::print("Extension " + caller.uniqueIdentifier + ": blocking webRequest listeners are heard, but their answers cannot change requests here.");
    // Adding an id again replaces its entry. The key holds no event name, so ids must be unique
    // across the events of one document.
    listeners_[key] = Listener{*stage, std::move(*filter), *extraInfo};
    reply(json());
}

void WebRequestApi::extensionUnloaded(const std::string& recordId) {
    contexts_.erase(recordId);
    blockingNoted_.erase(recordId);
    std::erase_if(listeners_, [&](const auto& entry) { return std::get<0>(entry.first) == recordId; });
}

void WebRequestApi::forgetDocument(const std::string& recordId, const std::string& document) {
    std::erase_if(listeners_, [&](const auto& entry) { return std::get<0>(entry.first) == recordId && std::get<1>(entry.first) == document; });
}

// A listener is reached if its stage and filter match, its extension is loaded and has access to
// the request's host, and mayObserve agrees.
std::vector<WebRequestDelivery> WebRequestApi::deliveries(const WebRequestObservation& request,
                                                          const std::function<bool(const std::string&)>& mayObserve) const {
    std::vector<WebRequestDelivery> out;
    if (listeners_.empty()) return out;
    // A copy, because the window id may be filled in below and the request is const.
    auto located = request;
    // Finding the tab's window takes a look at every window: only for filters that need it.
    const bool byWindow = std::any_of(listeners_.begin(), listeners_.end(), [](const auto& entry) { return entry.second.filter.windowId.has_value(); });
    // An unknown window becomes -1, which fails a filter naming a real window. Without a lookup,
    // or for a negative tab id, the observed window id stays.
    if (byWindow && windowOf_ && located.tabId >= 0) located.windowId = windowOf_(located.tabId).value_or(-1);
    const auto eventName = "webRequest." + webRequestEventName(request.stage);
    for (const auto& entry : listeners_) {
        const auto& [key, listener] = entry;
        const auto& [recordId, document, id] = key;
        if (listener.stage != located.stage || !listener.filter.matches(located)) continue;
        const auto context = contexts_.find(recordId);
        if (context == contexts_.end() || !ExtensionBrowserMirror::hasHostAccessTo(context->second, request.url) || !mayObserve(recordId)) continue;
        // Listeners of one document with the same extra info share one message.
        auto details = webRequestDetails(located, listener.extraInfo);
        auto same = std::find_if(out.begin(), out.end(), [&entry, &details](const WebRequestDelivery& delivery) {
            return delivery.recordId == std::get<0>(entry.first) && delivery.document == std::get<1>(entry.first) && delivery.details == details;
        });
        // Listeners a and b of one document, both without responseHeaders, end up in one message
        // with the ids a and b. If just b asked for responseHeaders, its details of a completed
        // request hold an extra key, and it gets a message of its own.
        if (same != out.end()) same->listeners.push_back(id);
        else out.push_back({recordId, document, {id}, eventName, std::move(details)});
    }
    return out;
}

}  // namespace quenmar
