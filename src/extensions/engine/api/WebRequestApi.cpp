#include "extensions/engine/api/WebRequestApi.h"

#include <cctype>

#include "extensions/engine/api/ApiArguments.h"

namespace quenmar {

using nlohmann::json;

namespace {
json enumOf(std::initializer_list<const char*> values) {
    json object = json::object();
    for (std::string value : values) {
        // main_frame → MAIN_FRAME, requestBody → REQUEST_BODY.
        std::string key;
        for (char c : value) {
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

void WebRequestApi::call(const ExtensionCaller&, const std::string& method, const json&, ExtensionApiReply reply) {
    // Nothing caches listeners' answers here, so there is nothing to flush.
    if (method == "handlerBehaviorChanged") return reply(json());
    reply(failure("webRequest." + method + " is not a function."));
}

}  // namespace quenmar
