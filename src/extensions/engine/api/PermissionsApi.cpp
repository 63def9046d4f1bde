/*
 * Keeps what each loaded extension declares and what it currently holds, and answers the
 * permissions calls from both. A request passes the manifest check, then the prompt, then grant,
 * which announces the additions and, when timers are set, schedules their expiry. Expiry and
 * remove both end in revoke, which announces the loss. Each load gets a generation number, and
 * prompt answers and timers compare it before they act, because either may arrive after a reload.
 */
#include "extensions/engine/api/PermissionsApi.h"

#include <memory>

#include "extensions/ExtensionPackageReader.h"
#include "extensions/engine/ApiArguments.h"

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

// Stricter than reading the manifest: a wrong type or a malformed origin fails the whole call. A
// key that is missing or null counts as an empty list, so {} gives an empty set.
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
            // Only the origins list is checked as patterns; an entry under "permissions" stays
            // there even if it looks like one.
            if (target == &set.origins && !isValidMatchPattern(text))
                return failure("Invalid value for origin pattern " + text + ".");
            target->insert(text);
        }
    }
    return set;
}

}  // namespace

PermissionsApi::PermissionsApi(ExtensionEventSink& events) : events_(events) {}

ExtensionPermissionSet PermissionsApi::granted(const std::string& recordId) const {
    auto found = extensions_.find(recordId);
    return found == extensions_.end() ? ExtensionPermissionSet{} : found->second.access->current();
}

void PermissionsApi::extensionLoaded(const ExtensionApiContext& context) {
    Extension extension;
    // When the context brings its own access object, that one is used, so grants made here show up
    // for whoever else holds it. Otherwise one is built from the grants the context lists.
    extension.access = context.access ? context.access
                                      : loadedAccess(timers_ ? timers_->clock() : SystemClock::shared(), context.grantedPermissions, context.grantedOrigins);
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

// Adds the wanted set and reports just the part that access says is new, so repeating a grant
// raises no second event. The grantsChanged_ callback runs before the extension hears of it.
void PermissionsApi::grant(const std::string& recordId, const ExtensionPermissionSet& wanted) {
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return;
    // Without timers the expiry stays empty, and the grant is made with no end time.
    std::optional<Date> expiry;
    if (timers_) expiry = timers_->clock().now() + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(grantLifetime_));
    const auto added = found->second.access->grant(wanted, expiry);
    if (!added.empty()) {
        if (grantsChanged_) grantsChanged_(recordId, added, {});
        events_.dispatchEvent(recordId, "permissions.onAdded", json::array({added.toJson()}));
    }
    if (!expiry) return;
    // The timer is set even when nothing new was added, since the wanted set was still passed to
    // access with a new expiry. The callback tests alive before it touches this, and carries the
    // record id and generation instead of a pointer to the entry, which a reload replaces.
    timers_->postAfter(grantLifetime_, [this, alive = anchor_.ref(), recordId, generation = found->second.generation, until = *expiry] {
        if (alive.get()) expire(recordId, generation, until);
    });
}

void PermissionsApi::expire(const std::string& recordId, std::uint64_t generation, Date expiry) {
    auto found = extensions_.find(recordId);
    // A reload starts from the grants it was loaded with.
    if (found == extensions_.end() || found->second.generation != generation) return;
    revoke(recordId, found->second.access->expire());
    // A timer that ran a little early looks again once the grant's time is really over.
    const auto left = std::chrono::duration<double>(expiry - timers_->clock().now()).count();
    // If the timer fires 0.2 seconds early, left is 0.2 and a second look is posted for that time.
    // At zero or below the chain ends.
    if (left > 0)
        timers_->postAfter(left, [this, alive = anchor_.ref(), recordId, generation, expiry] {
            if (alive.get()) expire(recordId, generation, expiry);
        });
}

// Reports a removal that access has already made; it changes no grants itself. An empty set is
// ignored, so a timer that finds nothing expired stays silent.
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
    auto& access = *extension.access;
    // Answered before the arguments are parsed, because getAll takes none.
    if (method == "getAll") return reply(access.current().toJson());

    auto wanted = parseSet(api::argument(arguments, 0), apiMethod);
    if (!wanted) return reply(wanted.error());

    // Comes before the manifest check, so asking about an undeclared permission gets an answer and
    // not an error.
    if (method == "contains") return reply(json(access.holds(*wanted)));

    // Required and optional entries are joined, so a request may also name something the manifest
    // already requires. One undeclared entry fails the whole call.
    ExtensionPermissionSet declared = extension.optional;
    declared.permissions.insert(extension.required.permissions.begin(), extension.required.permissions.end());
    declared.origins.insert(extension.required.origins.begin(), extension.required.origins.end());
    if (!declared.covers(*wanted)) return reply(failure("Only permissions specified in the manifest may be requested."));

    if (method == "request") {
        // Nothing is asked when the whole set is already held. A set that is held in part goes to
        // the prompt in full.
        if (access.holds(*wanted)) return reply(json(true));
        if (!prompt_) return reply(failure(kNoPromptText));
        const std::string recordId = caller.recordId;
        // Copied now, because the extension reference may no longer be valid when the user
        // answers: an unload erases the entry and a reload overwrites it.
        const std::uint64_t generation = extension.generation;
        // Shared by all copies of the callback, so a prompt that answers twice still causes one
        // grant and one reply.
        auto answered = std::make_shared<bool>(false);
        const auto alive = anchor_.ref();
        prompt_->ask(caller, *wanted, [this, alive, recordId, generation, wanted = *wanted, reply, answered](bool granted) {
            if (*answered || !alive) return;
            *answered = true;
            auto current = extensions_.find(recordId);
            // An extension reloaded while the user was asked starts from its new grants.
            if (current == extensions_.end() || current->second.generation != generation)
                return reply(failure("The extension is not running."));
            // Granting comes before the reply, so the permission is already held when the
            // extension learns the result.
            if (granted) grant(recordId, wanted);
            reply(json(granted));
        });
        return;
    }
    if (method == "remove") {
        // All entries are checked before anything is removed: if one of them is required, the call
        // fails and the optional ones stay granted too.
        for (const auto& permission : wanted->permissions)
            if (extension.required.permissions.count(permission)) return reply(failure("You cannot remove required permissions."));
        for (const auto& origin : wanted->origins)
            if (extension.required.origins.count(origin)) return reply(failure("You cannot remove required permissions."));
        const auto removed = access.remove(*wanted);
        // Declared but not held: the answer is false and no event is sent.
        if (removed.empty()) return reply(json(false));
        revoke(caller.recordId, removed);
        return reply(json(true));
    }
    reply(failure(apiMethod + " is not a function."));
}

}  // namespace quenmar
