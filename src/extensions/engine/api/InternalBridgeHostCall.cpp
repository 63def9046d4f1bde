/*
 * Checks an internal bridge call against the caller's manifest and current grants, then hands it
 * to the host or fails it through done.
 */
#include "extensions/engine/api/InternalBridgeHostCall.h"

#include <algorithm>

#include "extensions/CompatibilityScripts.h"
#include "extensions/ExtensionFailure.h"

namespace quenmar {

// Skips empty pieces until it finds a name: "idle.queryState" and ".idle.queryState" both give
// "idle", while "" and ".." give "".
std::string internalBridgeNamespace(const std::string& api) {
    std::size_t start = 0;
    while (start < api.size()) {
        const std::size_t dot = api.find('.', start);
        const std::string piece = api.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) return piece;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return {};
}

void answerInternalBridgeHostCall(BrowserExtensionHost& host, const std::string& api, const nlohmann::json& arguments,
                                  const InternalBridgeCaller& caller, std::function<void(Result<nlohmann::json>)> done) {
    const std::string apiNamespace = internalBridgeNamespace(api);
    const auto bridged = BrowserExtensionCompatibility::bridgedPermissions(caller.manifest);
    const bool listed = std::find(bridged.begin(), bridged.end(), apiNamespace) != bridged.end();
    // A caller without a grant check counts as granted, but the manifest condition still applies.
    const bool granted = !caller.isPermissionGranted || caller.isPermissionGranted(apiNamespace);
    if (!listed || !granted)
        return done(invalidPackage("This extension does not have permission to use " + apiNamespace + "."));
    // The host gets the full API name, not just the namespace that was checked. done is moved
    // here, so nothing after this may call it.
    host.handle(api, arguments, caller.uniqueIdentifier, caller.displayName.empty() ? "Extension" : caller.displayName, std::move(done));
}

}  // namespace quenmar
