/*
 * Derives page navigation events from an extension's tab events and answers frame queries from the
 * mirror's tabs. dispatchEvent forwards the event it was given, then, if extensionLoaded stored a
 * context, lets navigationEvents turn a tab change into webNavigation events and sends those too.
 * Events and queries both describe a tab by its top frame alone. The mirror is held weakly; once
 * it is gone, lookups find no tab.
 */
#include "extensions/engine/api/WebNavigationApi.h"

#include <chrono>

#include "extensions/engine/ApiArguments.h"

namespace quenmar {

using nlohmann::json;

namespace {
constexpr std::int64_t kTopFrameId = 0;
constexpr std::int64_t kNoParentFrameId = -1;

double nowMilliseconds() {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// The full record for the top frame; call erases the fields its answers leave out.
json frameDetails(const ExtensionTabState& tab, double timeStamp) {
    return {{"tabId", tab.id}, {"frameId", kTopFrameId}, {"parentFrameId", kNoParentFrameId}, {"url", tab.url},
            {"processId", -1}, {"frameType", "outermost_frame"}, {"documentLifecycle", "active"}, {"timeStamp", timeStamp}};
}
}  // namespace

bool WebNavigationApi::isAvailable(const ExtensionApiContext& context) const {
    return api::manifestListsPermission(context.manifest, "webNavigation");
}

void WebNavigationApi::extensionLoaded(const ExtensionApiContext& context) {
    // Without the permission no context is stored, and dispatchEvent then derives nothing for the
    // extension.
    if (isAvailable(context)) contexts_[context.recordId] = context;
}

// The status decides before the address: "loading" with a new url gives onBeforeNavigate and
// onCommitted, a url alone gives onHistoryStateUpdated, and a title alone gives an empty list.
// List order is dispatch order.
std::vector<std::pair<std::string, json>> WebNavigationApi::navigationEvents(const json& changeInfo, const ExtensionTabState& tab,
                                                                             double timeStamp) {
    std::vector<std::pair<std::string, json>> list;
    if (!changeInfo.is_object()) return list;
    const auto status = changeInfo.value("status", std::string());
    auto details = frameDetails(tab, timeStamp);
    if (status == "loading") {
        list.emplace_back("onBeforeNavigate", details);
        auto committed = details;
        committed["transitionType"] = tab.transitionType;
        committed["transitionQualifiers"] = json::array();
        list.emplace_back("onCommitted", committed);
    } else if (status == "complete") {
        list.emplace_back("onDOMContentLoaded", details);
        list.emplace_back("onCompleted", details);
    } else if (changeInfo.contains("url")) {
        // A new address without a load: the page changed its history entry.
        auto updated = details;
        updated["transitionType"] = "link";
        updated["transitionQualifiers"] = json::array();
        list.emplace_back("onHistoryStateUpdated", updated);
    }
    return list;
}

const ExtensionTabState* WebNavigationApi::visibleTab(const std::string& recordId, const json& tabId) const {
    auto mirror = mirror_.lock();
    if (!mirror || !tabId.is_number_integer()) return nullptr;
    const auto* tab = mirror->current().tab(tabId.get<std::int64_t>());
    if (!tab || !mirror->maySee(recordId, tab->incognito)) return nullptr;
    return tab;
}

void WebNavigationApi::dispatchEvent(const std::string& recordId, const std::string& eventName, const json& arguments) {
    // Forwarded before the context check, so extensions without the permission still get it, and
    // ahead of the navigation events derived from it.
    events_.dispatchEvent(recordId, eventName, arguments);
    if (!contexts_.count(recordId)) return;
    // A tab made already loading begins with that load.
    json changeInfo;
    json tabId;
    if (eventName == "tabs.onUpdated") {
        tabId = api::argument(arguments, 0);
        changeInfo = api::argument(arguments, 1);
    } else if (const auto& created = api::argument(arguments, 0); eventName == "tabs.onCreated" && created.is_object()) {
        tabId = created.value("id", json());
        // In any other state changeInfo stays null, and the lookup below then yields no tab.
        if (created.value("status", std::string()) == "loading") changeInfo = {{"status", "loading"}};
    }
    // The mirror reports only tabs this extension may see.
    const auto* tab = changeInfo.is_object() ? visibleTab(recordId, tabId) : nullptr;
    if (!tab) return;
    // The list is complete before the first dispatch, so its events share one time stamp.
    for (const auto& [event, details] : navigationEvents(changeInfo, *tab, nowMilliseconds()))
        events_.dispatchEvent(recordId, "webNavigation." + event, json::array({details}));
}

void WebNavigationApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    const json& details = api::argument(arguments, 0);
    // Checked before the method name, so an unknown method without a tabId gets this error too.
    if (!details.is_object() || !details.contains("tabId"))
        return reply(api::invocationError("webNavigation." + method, "details must name a tabId."));
    const auto* tab = visibleTab(caller.recordId, details["tabId"]);
    if (method == "getAllFrames") {
        // An unknown or hidden tab answers null, not an empty list.
        if (!tab) return reply(json());
        auto frame = frameDetails(*tab, nowMilliseconds());
        frame["errorOccurred"] = false;
        frame.erase("tabId");
        frame.erase("timeStamp");
        return reply(json::array({frame}));
    }
    if (method == "getFrame") {
        // Only the top frame is known; any other frame is not found, as a closed tab is.
        const json& frameId = details.contains("frameId") ? details["frameId"] : json(kTopFrameId);
        if (!tab || !frameId.is_number_integer() || frameId.get<std::int64_t>() != kTopFrameId) return reply(json());
        auto frame = frameDetails(*tab, nowMilliseconds());
        frame["errorOccurred"] = false;
        // frameId goes as well here, while getAllFrames keeps it in its entries.
        for (const char* key : {"tabId", "frameId", "timeStamp"}) frame.erase(key);
        return reply(frame);
    }
    reply(failure("webNavigation." + method + " is not a function."));
}

}  // namespace quenmar
