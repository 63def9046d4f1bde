/*
 * Answers getAll with the command table's entry for the calling record and refuses every other
 * method by name.
 */
#include "extensions/engine/api/CommandsApi.h"

namespace quenmar {

void CommandsApi::call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json&, ExtensionApiReply reply) {
    if (method == "getAll") return reply(table_->commandsOf(caller.recordId));
    reply(failure("commands." + method + " is not a function."));
}

}  // namespace quenmar
