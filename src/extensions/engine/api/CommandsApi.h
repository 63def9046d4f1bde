/*
 * Connects an extension's load and unload to a shared command table: loading adds the manifest's
 * commands under the record id, unloading removes them, and getAll reads them back by that id.
 */
#pragma once
// chrome.commands: the shortcuts the manifest declares, as the table of bound keys has them.
#include <memory>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/api/ExtensionCommandTable.h"

namespace quenmar {

class CommandsApi final : public ExtensionApi {
public:
    CommandsApi() : table_(std::make_shared<ExtensionCommandTable>()) {}

    std::string apiNamespace() const override { return "commands"; }
    std::vector<std::string> methods() const override { return {"getAll"}; }
    std::vector<std::string> events() const override { return {"onCommand", "onChanged"}; }
    // Needs no permission in the manifest, unlike alarms.
    bool isAvailable(const ExtensionApiContext&) const override { return true; }
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override { table_->add(context.recordId, context.manifest); }
    void extensionUnloaded(const std::string& recordId) override { table_->remove(recordId); }

    ExtensionCommandTable& table() { return *table_; }

private:
    // Created in the constructor and not reassigned here, so it is used without a null check.
    std::shared_ptr<ExtensionCommandTable> table_;
};

}  // namespace quenmar
