#pragma once
// The extension API namespaces the bridge serves, each a module behind ExtensionApi. The registry checks
// that a call names a namespace and method the caller may use before handing it on, and describes the
// namespaces to the script side that builds `chrome.*` from them.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

class ExtensionApiRegistry {
public:
    explicit ExtensionApiRegistry(std::vector<std::unique_ptr<ExtensionApi>> modules);

    ExtensionApi* find(const std::string& apiNamespace) const;
    const std::vector<std::unique_ptr<ExtensionApi>>& modules() const { return modules_; }

    // {"<namespace>": {"methods": [...], "events": [...], "bootstrap": {...}}} for the namespaces available
    // to the extension on that surface.
    nlohmann::json describe(const ExtensionApiContext& context, ExtensionCaller::Surface surface) const;

    // "storage.local.get" with its arguments. Refused calls answer with an error the caller sees.
    void call(const ExtensionCaller& caller, const ExtensionApiContext& context, const std::string& name,
              const nlohmann::json& arguments, ExtensionApiReply reply) const;

    void extensionLoaded(const ExtensionApiContext& context);
    // Each module's prepare(), in module order; safe on a worker thread.
    std::vector<std::any> prepare(const ExtensionApiContext& context) const;
    // Hands each module its prepared result, then tells it the extension is loaded.
    void extensionLoaded(const ExtensionApiContext& context, std::vector<std::any> prepared);
    void extensionUnloaded(const std::string& recordId);
    // Runs `done` once every module has dropped the extension's data.
    void removeData(const std::string& uniqueIdentifier, std::function<void()> done);

private:
    bool offers(const ExtensionApi& module, const ExtensionApiContext& context, ExtensionCaller::Surface surface) const;
    std::vector<std::unique_ptr<ExtensionApi>> modules_;
};

}  // namespace quenmar
