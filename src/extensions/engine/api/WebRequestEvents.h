#pragma once
// What the webRequest events say about one request of a tab, and which listeners hear it: a listener's
// filter (urls, types, tabId, windowId) and its extra-info options, read and checked as the API takes them.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionMatchPattern.h"
#include "foundation/Result.h"

namespace quenmar {

// One step of a request as a tab's web view reports it.
struct WebRequestObservation {
    enum class Stage { beforeRequest, beforeSendHeaders, sendHeaders, headersReceived, responseStarted, completed, errorOccurred };
    using Headers = std::vector<std::pair<std::string, std::string>>;

    Stage stage = Stage::beforeRequest;
    std::string requestId;
    std::string url;
    std::string method = "GET";
    std::string type = "other";  // a webRequest.ResourceType
    std::int64_t tabId = -1;
    std::int64_t windowId = -1;
    std::int64_t frameId = 0;
    std::int64_t parentFrameId = -1;
    std::optional<std::string> initiator;  // the origin of the document that asked
    bool incognito = false;
    double timeStamp = 0;  // milliseconds since the epoch
    Headers requestHeaders;
    Headers responseHeaders;
    int statusCode = 0;
    std::string statusLine;
    std::string error;  // errorOccurred
};

// "onBeforeRequest", ... for a stage.
std::string webRequestEventName(WebRequestObservation::Stage stage);
std::optional<WebRequestObservation::Stage> webRequestStage(const std::string& eventName);

// The resource type of a request from what its document asked for (the Sec-Fetch-Dest header the engine
// sets on every request) and whether it is the tab's own document.
std::string webRequestResourceType(const std::string& fetchDestination, bool mainDocument);

struct WebRequestFilter {
    std::vector<ExtensionMatchPattern> urls;
    std::set<std::string> types;  // empty: every type
    std::optional<std::int64_t> tabId;
    std::optional<std::int64_t> windowId;

    // The filter argument of addListener; an error names what is wrong.
    static Result<WebRequestFilter> parse(const nlohmann::json& filter);
    bool matches(const WebRequestObservation& request) const;
};

struct WebRequestExtraInfo {
    bool blocking = false;  // "blocking" or "asyncBlocking": asked for, never granted
    bool requestHeaders = false;
    bool responseHeaders = false;

    // The extraInfoSpec argument of addListener for the event; values the event does not take are an error.
    static Result<WebRequestExtraInfo> parse(WebRequestObservation::Stage stage, const nlohmann::json& spec);
};

// The details object a listener receives.
nlohmann::json webRequestDetails(const WebRequestObservation& request, const WebRequestExtraInfo& extraInfo);

}  // namespace quenmar
