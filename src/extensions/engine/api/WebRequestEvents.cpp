/*
 * Turns webRequest names, filters and options into checked values, and observed requests into the
 * details that listeners receive. The two parse functions run when a listener is added and stop at
 * the first bad value, so matches and webRequestDetails can use their results without checking
 * again. Event names and stages are translated through one table, which also decides which events
 * can have filtered listeners. The functions share nothing but constant tables.
 */
#include "extensions/engine/api/WebRequestEvents.h"

#include <array>
#include <map>

namespace quenmar {

using nlohmann::json;
using Stage = WebRequestObservation::Stage;

namespace {

// Read in both directions, by webRequestEventName and webRequestStage. A new stage needs a row
// here and a larger array size, an entry in extraInfoValues and a case in webRequestDetails.
constexpr std::array<std::pair<Stage, const char*>, 7> kEventNames{{
    {Stage::beforeRequest, "onBeforeRequest"},
    {Stage::beforeSendHeaders, "onBeforeSendHeaders"},
    {Stage::sendHeaders, "onSendHeaders"},
    {Stage::headersReceived, "onHeadersReceived"},
    {Stage::responseStarted, "onResponseStarted"},
    {Stage::completed, "onCompleted"},
    {Stage::errorOccurred, "onErrorOccurred"},
}};

const std::set<std::string>& resourceTypes() {
    static const std::set<std::string> types{"main_frame", "sub_frame", "stylesheet", "script", "image", "font", "object", "xmlhttprequest",
                                             "ping", "csp_report", "media", "websocket", "webtransport", "webbundle", "other"};
    return types;
}

// The extraInfoSpec values each event takes.
const std::set<std::string>& extraInfoValues(Stage stage) {
    static const std::map<Stage, std::set<std::string>> values{
        {Stage::beforeRequest, {"blocking", "requestBody", "extraHeaders"}},
        {Stage::beforeSendHeaders, {"requestHeaders", "blocking", "extraHeaders"}},
        {Stage::sendHeaders, {"requestHeaders", "extraHeaders"}},
        {Stage::headersReceived, {"blocking", "responseHeaders", "extraHeaders"}},
        {Stage::responseStarted, {"responseHeaders", "extraHeaders"}},
        {Stage::completed, {"responseHeaders", "extraHeaders"}},
        {Stage::errorOccurred, {"extraHeaders"}},
    };
    // at throws for a stage that is not in the map, so each stage must have an entry.
    return values.at(stage);
}

json headerList(const WebRequestObservation::Headers& headers) {
    auto list = json::array();
    // A vector of pairs keeps order and repeats, so two Set-Cookie headers stay two entries. The
    // braces make a JSON object, since each inner pair starts with a string.
    for (const auto& [name, value] : headers) list.push_back({{"name", name}, {"value", value}});
    return list;
}

}  // namespace

std::string webRequestEventName(Stage stage) {
    for (const auto& [candidate, name] : kEventNames)
        if (candidate == stage) return name;
    return {};
}

std::optional<Stage> webRequestStage(const std::string& eventName) {
    for (const auto& [stage, name] : kEventNames)
        if (eventName == name) return stage;
    // WebRequestApi relies on the empty result to leave out events it cannot filter and to refuse
    // listener calls for them.
    return std::nullopt;
}

// mainDocument outranks the destination: "document" gives main_frame for the tab's own document
// and sub_frame otherwise. A destination missing from the table, such as "manifest", gives other.
std::string webRequestResourceType(const std::string& fetchDestination, bool mainDocument) {
    if (mainDocument) return "main_frame";
    static const std::map<std::string, std::string> types{
        {"document", "sub_frame"},  {"iframe", "sub_frame"},     {"frame", "sub_frame"},      {"style", "stylesheet"},
        {"xslt", "stylesheet"},     {"script", "script"},        {"worker", "script"},        {"sharedworker", "script"},
        {"serviceworker", "script"}, {"audioworklet", "script"}, {"paintworklet", "script"},  {"image", "image"},
        {"font", "font"},           {"object", "object"},        {"embed", "object"},         {"audio", "media"},
        {"video", "media"},         {"track", "media"},          {"report", "csp_report"},    {"websocket", "websocket"},
        {"empty", "xmlhttprequest"},
    };
    const auto found = types.find(fetchDestination);
    return found == types.end() ? "other" : found->second;
}

// Optional parts that are absent or null put no limit on the match, while a part of the wrong type
// is an error rather than being ignored.
Result<WebRequestFilter> WebRequestFilter::parse(const json& filter) {
    if (!filter.is_object()) return failure("The filter must be an object with a list of urls.");
    const auto urls = filter.find("urls");
    if (urls == filter.end() || !urls->is_array()) return failure("The filter must have a list of urls.");
    WebRequestFilter parsed;
    for (const auto& text : *urls) {
        // An entry that is not a string takes the same path as a pattern that does not parse, so
        // both are quoted back in the error.
        auto pattern = text.is_string() ? ExtensionMatchPattern::parse(text.get<std::string>()) : std::nullopt;
        if (!pattern) return failure("Invalid url pattern: " + text.dump() + ".");
        parsed.urls.push_back(std::move(*pattern));
    }
    if (const auto types = filter.find("types"); types != filter.end() && !types->is_null()) {
        if (!types->is_array()) return failure("The filter's types must be a list.");
        for (const auto& type : *types) {
            // The string test has to come first, because get<std::string> throws on other JSON
            // types. An empty types list passes and later matches every type.
            if (!type.is_string() || !resourceTypes().count(type.get<std::string>())) return failure("Invalid resource type: " + type.dump() + ".");
            parsed.types.insert(type.get<std::string>());
        }
    }
    for (const char* key : {"tabId", "windowId"}) {
        const auto value = filter.find(key);
        if (value == filter.end() || value->is_null()) continue;
        // A number with a fraction part, even 3.0, is refused. -1 is accepted and matches requests
        // whose id is -1, the default of an observation without a tab or window.
        if (!value->is_number_integer()) return failure(std::string("The filter's ") + key + " must be an integer.");
        (std::string(key) == "tabId" ? parsed.tabId : parsed.windowId) = value->get<std::int64_t>();
    }
    return parsed;
}

// The parts are joined by "and", the values within types by "or". With types image and font and
// tabId 7, a font in tab 7 matches, but a script in tab 7 or an image in tab 8 does not. A
// windowId filter needs request.windowId filled in first, which WebRequestApi::deliveries does.
bool WebRequestFilter::matches(const WebRequestObservation& request) const {
    if (!matchesAny(urls, request.url)) return false;
    if (!types.empty() && !types.count(request.type)) return false;
    if (tabId && *tabId != request.tabId) return false;
    if (windowId && *windowId != request.windowId) return false;
    return true;
}

Result<WebRequestExtraInfo> WebRequestExtraInfo::parse(Stage stage, const json& spec) {
    WebRequestExtraInfo parsed;
    // Leaving the argument out is valid and gives a listener with no options set.
    if (spec.is_null()) return parsed;
    if (!spec.is_array()) return failure("The extra info must be a list.");
    const auto& allowed = extraInfoValues(stage);
    for (const auto& value : spec) {
        // What is allowed depends on the event: requestHeaders passes for onSendHeaders but fails
        // for onCompleted.
        if (!value.is_string() || !allowed.count(value.get<std::string>()))
            return failure("Invalid extra info for " + webRequestEventName(stage) + ": " + value.dump() + ".");
        const auto& name = value.get_ref<const std::string&>();
        // requestBody and extraHeaders pass the check above but set no flag, so they change
        // nothing in the details.
        if (name == "blocking" || name == "asyncBlocking") parsed.blocking = true;
        if (name == "requestHeaders") parsed.requestHeaders = true;
        if (name == "responseHeaders") parsed.responseHeaders = true;
    }
    return parsed;
}

// The common fields come first, then those of the stage. WebRequestApi::deliveries compares whole
// results to merge messages, so anything added here that differs between listeners splits their
// messages.
json webRequestDetails(const WebRequestObservation& request, const WebRequestExtraInfo& extraInfo) {
    json details = {{"requestId", request.requestId},
                    {"url", request.url},
                    {"method", request.method},
                    {"frameId", request.frameId},
                    {"parentFrameId", request.parentFrameId},
                    {"tabId", request.tabId},
                    {"type", request.type},
                    {"timeStamp", request.timeStamp},
                    {"frameType", request.type == "sub_frame" ? "sub_frame" : "outermost_frame"},
                    {"documentLifecycle", "active"}};
    // An unknown initiator is left out instead of being sent as null.
    if (request.initiator) details["initiator"] = *request.initiator;
    switch (request.stage) {
    case Stage::beforeRequest: break;
    case Stage::beforeSendHeaders:
    case Stage::sendHeaders:
        // Headers appear just for listeners that asked. The key is then present even if the list
        // is empty.
        if (extraInfo.requestHeaders) details["requestHeaders"] = headerList(request.requestHeaders);
        break;
    case Stage::headersReceived:
    case Stage::responseStarted:
    case Stage::completed:
        details["statusCode"] = request.statusCode;
        details["statusLine"] = request.statusLine;
        if (request.stage != Stage::headersReceived) details["fromCache"] = false;
        if (extraInfo.responseHeaders) details["responseHeaders"] = headerList(request.responseHeaders);
        break;
    case Stage::errorOccurred:
        details["error"] = request.error;
        details["fromCache"] = false;
        break;
    }
    return details;
}

}  // namespace quenmar
