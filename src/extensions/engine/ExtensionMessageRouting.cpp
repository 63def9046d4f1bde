/*
 * Turns the JSON a document's bridge sends into checked requests, and decides for one candidate
 * document at a time whether a message or event is meant for it. No state is kept: each answer
 * depends on the arguments alone. The args array that parseDocumentMessage yields has the shape
 * runtimeMessageBody and parsePortRequest take apart.
 */
#include "extensions/engine/ExtensionMessageRouting.h"

#include <functional>

#include "extensions/engine/ExtensionFrameChannels.h"

namespace quenmar {

std::int64_t documentFrameId(const std::string& frame, bool top) {
    // The mask keeps the low 31 bits, so the id is never negative and fits a signed 32-bit
    // integer.
    return top ? 0 : static_cast<std::int64_t>(std::hash<std::string>()(frame) & 0x7fffffff);
}

std::optional<DocumentMessage> parseDocumentMessage(const nlohmann::json& message) {
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string() || !message.contains("frame") || !message["frame"].is_string())
        return std::nullopt;
    DocumentMessage parsed;
    parsed.kind = message["kind"].get<std::string>();
    parsed.frame = message["frame"].get<std::string>();
    parsed.url = message.value("url", std::string());
    parsed.frameId = documentFrameId(parsed.frame, message.value("top", false));
    if (message.contains("name") && message["name"].is_string()) parsed.name = message["name"].get<std::string>();
    const auto args = message.value("args", nlohmann::json::array());
    // Anything but an array becomes an empty one, so later code can rely on size() and indexes.
    parsed.args = args.is_array() ? args : nlohmann::json::array();
    return parsed;
}

Result<nlohmann::json> runtimeMessageBody(const nlohmann::json& args, const std::string& uniqueIdentifier) {
    // With the own id "abc", ["abc", {"x":1}] yields {"x":1}, while ["abc"] alone is itself the
    // message; no arguments give null.
    if (args.size() >= 2 && args[0].is_string() && args[0].get<std::string>() == uniqueIdentifier) return args[1];
    if (args.size() >= 2 && args[0].is_string()) return failure(kNoReceiverText);
    if (!args.empty()) return args[0];
    return nlohmann::json();
}

bool waitsForBackground(ExtensionCaller::Surface sender, bool hasBackground, bool backgroundStarted) {
    return sender == ExtensionCaller::Surface::ContentScript && hasBackground && !backgroundStarted;
}

bool receivesRuntimeMessage(const std::string& token, const std::string& senderFrame, const ExtensionCaller& target) {
    return token != senderFrame && target.surface != ExtensionCaller::Surface::ContentScript;
}

bool receivesTabMessage(const ExtensionCaller& target, std::int64_t tabId, std::optional<std::int64_t> frameId) {
    // An unset frameId accepts all frames of the tab.
    return target.surface == ExtensionCaller::Surface::ContentScript && target.tabId == tabId && (!frameId || target.frameId == frameId);
}

bool isBackgroundTopDocument(const ExtensionCaller& target) {
    return target.surface == ExtensionCaller::Surface::Background && target.frameId == 0;
}

// A name without a dot comes back whole, since substr takes npos as "to the end".
std::string eventNamespace(const std::string& eventName) { return eventName.substr(0, eventName.find('.')); }

bool eventReachesContentScripts(const std::string& eventName, bool namespaceAvailableToContentScripts) {
    return namespaceAvailableToContentScripts && eventNamespace(eventName) != "runtime";
}

std::optional<PortRequest> parsePortRequest(const nlohmann::json& args) {
    if (!args.is_array() || args.empty() || !args[0].is_string()) return std::nullopt;
    PortRequest request;
    request.id = args[0].get<std::string>();
    const auto info = args.back().is_object() ? args.back() : nlohmann::json::object();
    // An object in second place is the info, not a target: ["p1", {"name":"n"}] has a null target,
    // ["p1", 7, {"frameId":0}] has target 7 and frame 0.
    request.target = args.size() > 1 && !args[1].is_object() ? args[1] : nlohmann::json();
    if (info.contains("frameId") && info["frameId"].is_number_integer()) request.frameId = info["frameId"].get<std::int64_t>();
    if (info.contains("name") && info["name"].is_string()) request.name = info["name"].get<std::string>();
    return request;
}

}  // namespace quenmar
