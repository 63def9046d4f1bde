/*
 * Stands in for an extension engine by remembering configurations in contexts_, keyed by record
 * id, without running anything. load and unload add and remove entries, and the queries answer
 * from the stored copy, so a context exists exactly while its entry does. Options pages and
 * actions fail even for a loaded record.
 */
#include <chrono>

#include "extensions/ExtensionEngine.h"
#include "extensions/ExtensionFailure.h"

namespace quenmar {

Status NullExtensionEngine::load(const ExtensionContextConfiguration& configuration) {
    // Loading an id again replaces its earlier configuration, including its access to private
    // data.
    contexts_[configuration.recordId] = configuration;
    return success();
}

Status NullExtensionEngine::unload(const std::string& recordId) {
    // Unloading an unknown id changes nothing and still succeeds.
    contexts_.erase(recordId);
    return success();
}

std::optional<ExtensionContextState> NullExtensionEngine::context(const std::string& recordId) const {
    auto it = contexts_.find(recordId);
    if (it == contexts_.end()) return std::nullopt;
    ExtensionContextState state;
    state.isLoaded = true;
    const auto& manifest = it->second.manifest;
    // A missing or non-string version leaves the state's default in place.
    if (auto version = manifest.find("version"); version != manifest.end() && version->is_string()) state.version = version->get<std::string>();
    // The configuration holds no expiry dates, so each grant is reported with the latest date
    // there is.
    const auto never = Date::max();
    for (const auto& name : it->second.grantedPermissions) state.grantedPermissions[name] = never;
    for (const auto& pattern : it->second.grantedMatchPatterns) state.grantedMatchPatterns[pattern] = never;
    state.manifest = manifest;
    return state;
}

void NullExtensionEngine::setAccessToPrivateData(const std::string& recordId, bool allowed) {
    // An unknown id is ignored; find is used because indexing would create an entry and make the
    // record look loaded.
    if (auto it = contexts_.find(recordId); it != contexts_.end()) it->second.hasAccessToPrivateData = allowed;
}

bool NullExtensionEngine::isPermissionGranted(const std::string& recordId, const std::string& permission) const {
    auto it = contexts_.find(recordId);
    if (it == contexts_.end()) return false;
    for (const auto& name : it->second.grantedPermissions) {
        if (name == permission) return true;
    }
    return false;
}

Status NullExtensionEngine::openOptionsPage(const std::string&) {
    return extensionFailure(ExtensionFailureCode::unavailablePage, "Enable this extension before opening its controls.");
}

Status NullExtensionEngine::performAction(const std::string&) {
    return extensionFailure(ExtensionFailureCode::unavailablePage, "Enable this extension before opening its controls.");
}

}  // namespace quenmar
