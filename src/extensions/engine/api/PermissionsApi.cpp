#include "extensions/engine/api/PermissionsApi.h"

#include <memory>

#include "extensions/ExtensionPackageReader.h"
#include "extensions/engine/api/ApiArguments.h"
#include "extensions/engine/api/MatchPatternCoverage.h"

namespace quenmar {
namespace {

using nlohmann::json;

void addEntries(const json& manifest, const char* key, ExtensionPermissionSet& into) {
    auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_array()) return;
    for (const auto& entry : *it) {
        if (!entry.is_string()) continue;
        const auto text = entry.get<std::string>();
        if (isValidMatchPattern(text)) into.origins.insert(text);
        else into.permissions.insert(text);
    }
}

Result<ExtensionPermissionSet> parseSet(const json& value, const std::string& apiMethod) {
    if (!value.is_object()) return api::invocationError(apiMethod, "permissions must be an object.");
    ExtensionPermissionSet set;
    for (auto [key, target] : {std::pair{"permissions", &set.permissions}, std::pair{"origins", &set.origins}}) {
        auto it = value.find(key);
        if (it == value.end() || it->is_null()) continue;
        if (!it->is_array()) return api::invocationError(apiMethod, std::string(key) + " must be an array of strings.");
        for (const auto& entry : *it) {
            if (!entry.is_string()) return api::invocationError(apiMethod, std::string(key) + " must be an array of strings.");
            const auto text = entry.get<std::string>();
            if (target == &set.origins && !isValidMatchPattern(text))
                return failure("Invalid value for origin pattern " + text + ".");
            target->insert(text);
        }
    }
    return set;
}

bool holds(const ExtensionPermissionSet& have, const ExtensionPermissionSet& wanted) {
    for (const auto& permission : wanted.permissions)
        if (!have.permissions.count(permission)) return false;
    for (const auto& origin : wanted.origins)
        if (!anyMatchPatternCovers(have.origins, origin)) return false;
    return true;
}

}  // namespace

json ExtensionPermissionSet::toJson() const {
    return {{"permissions", json(permissions)}, {"origins", json(origins)}};
}

PermissionsApi::PermissionsApi(ExtensionEventSink& events) : events_(events) {}

ExtensionPermissionSet PermissionsApi::granted(const std::string& recordId) const {
    auto found = extensions_.find(recordId);
    return found == extensions_.end() ? ExtensionPermissionSet{} : found->second.granted;
}

void PermissionsApi::extensionLoaded(const ExtensionApiContext& context) {
    Extension extension;
    for (const auto& entry : context.grantedPermissions) {
        if (isValidMatchPattern(entry)) extension.granted.origins.insert(entry);
        else extension.granted.permissions.insert(entry);
    }
    extension.granted.origins.insert(context.grantedOrigins.begin(), context.grantedOrigins.end());
    if (context.manifest.is_object()) {
        addEntries(context.manifest, "permissions", extension.required);
        addEntries(context.manifest, "host_permissions", extension.required);
        addEntries(context.manifest, "optional_permissions", extension.optional);
        addEntries(context.manifest, "optional_host_permissions", extension.optional);
    }
    // Every load is a new generation, also after an unload: answers and expiries meant for an earlier one are void.
    extension.generation = ++generations_;
    extensions_[context.recordId] = std::move(extension);
}

void PermissionsApi::grant(const std::string& recordId, const ExtensionPermissionSet& wanted) {
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return;
    ExtensionPermissionSet added;
    for (const auto& permission : wanted.permissions)
        if (found->second.granted.permissions.insert(permission).second) added.permissions.insert(permission);
    for (const auto& origin : wanted.origins)
        if (!anyMatchPatternCovers(found->second.granted.origins, origin)) {
            found->second.granted.origins.insert(origin);
            added.origins.insert(origin);
        }
    if (added.empty()) return;
    if (grantsChanged_) grantsChanged_(recordId, added, {});
    events_.dispatchEvent(recordId, "permissions.onAdded", json::array({added.toJson()}));
    if (!timers_) return;
    timers_->postAfter(grantLifetime_, [this, alive = anchor_.ref(), recordId, generation = found->second.generation, added] {
        if (alive.get()) expire(recordId, generation, added);
    });
}

void PermissionsApi::expire(const std::string& recordId, std::uint64_t generation, const ExtensionPermissionSet& added) {
    auto found = extensions_.find(recordId);
    // A reload starts from the grants it was loaded with.
    if (found == extensions_.end() || found->second.generation != generation) return;
    auto& granted = found->second.granted;
    ExtensionPermissionSet removed;
    for (const auto& permission : added.permissions)
        if (granted.permissions.erase(permission)) removed.permissions.insert(permission);
    for (const auto& origin : added.origins)
        if (granted.origins.erase(origin)) removed.origins.insert(origin);
    revoke(recordId, removed);
}

void PermissionsApi::revoke(const std::string& recordId, const ExtensionPermissionSet& removed) {
    if (removed.empty()) return;
    if (grantsChanged_) grantsChanged_(recordId, {}, removed);
    events_.dispatchEvent(recordId, "permissions.onRemoved", json::array({removed.toJson()}));
}

void PermissionsApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = extensions_.find(caller.recordId);
    if (found == extensions_.end()) return reply(failure("The extension is not running."));
    Extension& extension = found->second;
    const std::string apiMethod = "permissions." + method;
    if (method == "getAll") return reply(extension.granted.toJson());

    auto wanted = parseSet(api::argument(arguments, 0), apiMethod);
    if (!wanted) return reply(wanted.error());

    if (method == "contains") return reply(json(holds(extension.granted, *wanted)));

    ExtensionPermissionSet declared = extension.optional;
    declared.permissions.insert(extension.required.permissions.begin(), extension.required.permissions.end());
    declared.origins.insert(extension.required.origins.begin(), extension.required.origins.end());
    if (!holds(declared, *wanted)) return reply(failure("Only permissions specified in the manifest may be requested."));

    if (method == "request") {
        if (holds(extension.granted, *wanted)) return reply(json(true));
        if (!prompt_) return reply(failure(kNoPromptText));
        const std::string recordId = caller.recordId;
        const std::uint64_t generation = extension.generation;
        auto answered = std::make_shared<bool>(false);
        const auto alive = anchor_.ref();
        prompt_->ask(caller, *wanted, [this, alive, recordId, generation, wanted = *wanted, reply, answered](bool granted) {
            if (*answered || !alive) return;
            *answered = true;
            auto current = extensions_.find(recordId);
            // An extension reloaded while the user was asked starts from its new grants.
            if (current == extensions_.end() || current->second.generation != generation)
                return reply(failure("The extension is not running."));
            if (granted) grant(recordId, wanted);
            reply(json(granted));
        });
        return;
    }
    if (method == "remove") {
        for (const auto& permission : wanted->permissions)
            if (extension.required.permissions.count(permission)) return reply(failure("You cannot remove required permissions."));
        for (const auto& origin : wanted->origins)
            if (extension.required.origins.count(origin)) return reply(failure("You cannot remove required permissions."));
        ExtensionPermissionSet removed;
        for (const auto& permission : wanted->permissions)
            if (extension.granted.permissions.erase(permission)) removed.permissions.insert(permission);
        for (const auto& origin : wanted->origins)
            if (extension.granted.origins.erase(origin)) removed.origins.insert(origin);
        if (removed.empty()) return reply(json(false));
        revoke(caller.recordId, removed);
        return reply(json(true));
    }
    reply(failure(apiMethod + " is not a function."));
}

}  // namespace quenmar
