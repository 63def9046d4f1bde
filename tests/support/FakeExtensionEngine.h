/*
 * Stands in for an extension engine by keeping loaded configurations in a map and logging calls in
 * public lists. Loading and unloading change the map, and the queries answer from it together with
 * fields that a test fills in beforehand, such as expiries, revoked names and errors. A test can
 * therefore set up a state, drive the manager and then inspect both the calls and the contexts
 * left.
 */
#pragma once
// An extension engine that runs nothing and records what the manager asked of it; any call can be made
// to fail once.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extensions/ExtensionEngine.h"

namespace quenmar::test {

class FakeExtensionEngine final : public ExtensionEngine {
public:
    // The attempt is logged even when it is made to fail. A failure clears its flag, so a retry
    // succeeds, and leaves any context already held under this id untouched; a success replaces
    // it.
    Status load(const ExtensionContextConfiguration& configuration) override {
        loads.push_back(configuration);
        if (failNextLoad) {
            failNextLoad = false;
            return Error{"The engine refused the extension."};
        }
        contexts[configuration.recordId] = configuration;
        return success();
    }
    // A forced failure keeps the context loaded. Unloading an id that is not loaded succeeds and
    // is logged all the same.
    Status unload(const std::string& recordId) override {
        unloads.push_back(recordId);
        if (failNextUnload) {
            failNextUnload = false;
            return Error{"The engine could not unload the extension."};
        }
        contexts.erase(recordId);
        return success();
    }
    bool hasContext(const std::string& recordId) const override { return contexts.count(recordId) > 0; }
    // The state is built afresh on each call from the stored configuration, and an id without a
    // context gives nothing. Names in the revoked set are still listed here as granted, since only
    // the permission query looks at that set.
    std::optional<ExtensionContextState> context(const std::string& recordId) const override {
        auto it = contexts.find(recordId);
        if (it == contexts.end()) return std::nullopt;
        ExtensionContextState state;
        state.isLoaded = true;
        state.version = it->second.manifest.value("version", "");
        // A grant without an entry in expiries gets the latest possible date, so it counts as not
        // expiring.
        for (const auto& name : it->second.grantedPermissions) state.grantedPermissions[name] = expiries.count(name) ? expiries.at(name) : Date::max();
        for (const auto& pattern : it->second.grantedMatchPatterns) state.grantedMatchPatterns[pattern] = expiries.count(pattern) ? expiries.at(pattern) : Date::max();
        state.optionsPageURL = optionsPages.count(recordId) ? std::optional<std::string>(optionsPages.at(recordId)) : std::nullopt;
        state.manifest = it->second.manifest;
        if (contextErrors.count(recordId)) state.errors = contextErrors.at(recordId);
        return state;
    }
    void setAccessToPrivateData(const std::string& recordId, bool allowed) override {
        if (auto it = contexts.find(recordId); it != contexts.end()) it->second.hasAccessToPrivateData = allowed;
    }
    // Revocation is checked first and goes by permission name alone, so it holds for every
    // extension at once. Expiry dates play no part in the answer.
    bool isPermissionGranted(const std::string& recordId, const std::string& permission) const override {
        if (revoked.count(permission)) return false;
        auto it = contexts.find(recordId);
        if (it == contexts.end()) return false;
        const auto& granted = it->second.grantedPermissions;
        return std::find(granted.begin(), granted.end(), permission) != granted.end();
    }
    void closeExtensionPages(const std::string& recordId) override { closedPages.push_back(recordId); }
    void closePrivatePasswordPopups(const std::string& recordId) override { closedPrivatePopups.push_back(recordId); }
    void removeData(const std::string& uniqueIdentifier) override { removedData.push_back(uniqueIdentifier); }
    Status openOptionsPage(const std::string& recordId) override {
        openedOptions.push_back(recordId);
        return success();
    }
    Status performAction(const std::string& recordId) override {
        performedActions.push_back(recordId);
        return success();
    }
    std::set<std::string> compatibilityNotes(const std::string& recordId) const override {
        return notes.count(recordId) ? notes.at(recordId) : std::set<std::string>{};
    }
    void forgetCompatibilityNotes(const std::string& recordId) override { notes.erase(recordId); }
    // The engine's own address serves as a non-null controller.
    const void* controller() const override { return hasController ? this : nullptr; }
    std::string extensionFrameScript() const override { return "/* extension frame */"; }

    std::map<std::string, ExtensionContextConfiguration> contexts;
    std::vector<ExtensionContextConfiguration> loads;
    std::vector<std::string> unloads, closedPages, closedPrivatePopups, removedData, openedOptions, performedActions;
    std::map<std::string, std::set<std::string>> notes;
    std::map<std::string, std::vector<std::string>> contextErrors;
    std::map<std::string, std::string> optionsPages;
    // Keyed by permission name or match pattern, not by extension, so one entry applies to all
    // contexts that were granted it.
    std::map<std::string, Date> expiries;
    std::set<std::string> revoked;
    bool failNextLoad = false;
    bool failNextUnload = false;
    bool hasController = true;
};

}  // namespace quenmar::test
