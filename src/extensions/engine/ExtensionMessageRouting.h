#pragma once
// Where a message from an extension's document goes: what the bridge scripts sent, and which of the
// extension's documents receive a message, an event or a port. Beside ExtensionCallerAccess, which decides
// who is calling.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "extensions/engine/ExtensionApi.h"
#include "foundation/Result.h"

namespace quenmar {

// A message of a document's bridge: {"kind", "frame", "url"?, "top"?, "name"?, "args"?}.
struct DocumentMessage {
    std::string kind;   // "listen" or "call"
    std::string frame;  // the document's token
    std::string url;    // as the document reports it
    std::int64_t frameId = 0;
    std::optional<std::string> name;  // a call's API name
    nlohmann::json args;              // a call's arguments, always an array
};

// The message, or nothing when it is malformed.
std::optional<DocumentMessage> parseDocumentMessage(const nlohmann::json& message);
// The frame id extensions see: 0 for a tab's top document, a number of the document's token otherwise.
std::int64_t documentFrameId(const std::string& frame, bool top);

// runtime.sendMessage's (extensionId?, message, options?): the message, or the refusal when it names
// another extension.
Result<nlohmann::json> runtimeMessageBody(const nlohmann::json& args, const std::string& uniqueIdentifier);
// A content script's runtime.sendMessage waits while the extension's background has yet to start.
bool waitsForBackground(ExtensionCaller::Surface sender, bool hasBackground, bool backgroundStarted);

// Who receives: runtime messages and runtime.connect reach the extension's own documents besides the
// sender, never content scripts; tabs.sendMessage and tabs.connect one tab's content scripts (one frame of
// it when asked); runtime.getBackgroundPage the background's top document.
bool receivesRuntimeMessage(const std::string& token, const std::string& senderFrame, const ExtensionCaller& target);
bool receivesTabMessage(const ExtensionCaller& target, std::int64_t tabId, std::optional<std::int64_t> frameId);
bool isBackgroundTopDocument(const ExtensionCaller& target);
// Whether an event of the namespace reaches content scripts too (runtime's never do).
bool eventReachesContentScripts(const std::string& eventName, bool namespaceAvailableToContentScripts);
// The namespace of an event's name ("tabs" of "tabs.onUpdated").
std::string eventNamespace(const std::string& eventName);

// A port call's arguments: (portId, target?, info?).
struct PortRequest {
    std::string id;
    nlohmann::json target;  // the extension id, tab id or host name; null when none
    std::string name;       // the port's name
    std::optional<std::int64_t> frameId;
};
std::optional<PortRequest> parsePortRequest(const nlohmann::json& args);

}  // namespace quenmar
