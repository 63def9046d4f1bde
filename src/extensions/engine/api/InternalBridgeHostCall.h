#pragma once
// The internal bridge's host APIs ("notifications.*", "idle.*", ...): the gate that checks the extension's
// manifest and grants before the call reaches BrowserExtensionHost. The bridge itself (routing, the sender's
// identity, the other commands) belongs to the engine.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/api/BrowserExtensionHost.h"

namespace quenmar {

// The part of the API name before the first "." (empty pieces dropped).
std::string internalBridgeNamespace(const std::string& api);

struct InternalBridgeCaller {
    nlohmann::json manifest;
    std::string uniqueIdentifier;  // the context's unique identifier
    std::string displayName;       // empty: "Extension"
    // Whether the context holds the permission now (not tracked counts as held).
    std::function<bool(const std::string& permission)> isPermissionGranted;
};

// Answers one host API call of the bridge; `done` runs exactly once. A namespace the manifest does not list
// among the bridged permissions, or that is not granted, fails with
// "This extension does not have permission to use <namespace>.".
void answerInternalBridgeHostCall(BrowserExtensionHost& host, const std::string& api, const nlohmann::json& arguments,
                                  const InternalBridgeCaller& caller, std::function<void(Result<nlohmann::json>)> done);

}  // namespace quenmar
