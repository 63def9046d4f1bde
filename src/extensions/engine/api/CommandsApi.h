#pragma once
// chrome.commands: the shortcuts the manifest declares. The program does not yet fire them.
#include <map>

#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

class CommandsApi final : public ExtensionApi {
public:
    std::string apiNamespace() const override { return "commands"; }
    std::vector<std::string> methods() const override { return {"getAll"}; }
    std::vector<std::string> events() const override { return {"onCommand", "onChanged"}; }
    bool isAvailable(const ExtensionApiContext&) const override { return true; }
    nlohmann::json bootstrap(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override { manifests_[context.recordId] = context.manifest; }
    void extensionUnloaded(const std::string& recordId) override { manifests_.erase(recordId); }

    // The commands of a manifest as getAll lists them: name, description, shortcut ("" when none fits Linux).
    static nlohmann::json commandsOf(const nlohmann::json& manifest);

private:
    std::map<std::string, nlohmann::json> manifests_;
};

}  // namespace quenmar
