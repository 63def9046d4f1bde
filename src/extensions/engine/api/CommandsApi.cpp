#include "extensions/engine/api/CommandsApi.h"

namespace quenmar {

using nlohmann::json;

json CommandsApi::commandsOf(const json& manifest) {
    json list = json::array();
    if (!manifest.is_object()) return list;
    auto commands = manifest.find("commands");
    if (commands == manifest.end() || !commands->is_object()) return list;
    for (const auto& [name, command] : commands->items()) {
        if (!command.is_object()) continue;
        json entry = {{"name", name}, {"description", ""}, {"shortcut", ""}};
        if (auto description = command.find("description"); description != command.end() && description->is_string())
            entry["description"] = *description;
        if (auto suggested = command.find("suggested_key"); suggested != command.end()) {
            if (suggested->is_string()) {
                entry["shortcut"] = *suggested;
            } else if (suggested->is_object()) {
                // This program runs on Linux: its own key first, else the default.
                for (const char* platform : {"linux", "default"})
                    if (auto key = suggested->find(platform); key != suggested->end() && key->is_string()) {
                        entry["shortcut"] = *key;
                        break;
                    }
            }
        }
        list.push_back(entry);
    }
    return list;
}

json CommandsApi::bootstrap(const ExtensionApiContext&) const { return json::object(); }

void CommandsApi::call(const ExtensionCaller& caller, const std::string& method, const json&, ExtensionApiReply reply) {
    if (method == "getAll") {
        auto found = manifests_.find(caller.recordId);
        return reply(commandsOf(found == manifests_.end() ? json() : found->second));
    }
    reply(failure("commands." + method + " is not a function."));
}

}  // namespace quenmar
