/*
 * Checks the arguments of chrome.scripting calls and turns them into a ScriptInjection, which
 * runScriptInjection() then carries out. The three methods share one path and differ only in two
 * flags and in the key that holds the code. An extension must have been loaded first, since its
 * stored context is what the access checks use.
 */
#include "extensions/engine/api/ScriptingApi.h"

#include "extensions/engine/ApiArguments.h"
#include "extensions/engine/api/ScriptInjection.h"

namespace quenmar {

using nlohmann::json;

bool ScriptingApi::isAvailable(const ExtensionApiContext& context) const {
    return api::manifestVersion(context.manifest) >= 3 && api::manifestListsPermission(context.manifest, "scripting");
}

void ScriptingApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = contexts_.find(caller.recordId);
    if (found == contexts_.end()) return reply(failure("The extension is not loaded."));
    const auto name = "scripting." + method;
    const auto& details = api::argument(arguments, 0);
    // The order matters: each test makes sure the next lookup has an object with that key, as a
    // const json must not be indexed with a missing one.
    if (!details.is_object() || !details.contains("target") || !details["target"].is_object() || !details["target"].contains("tabId") ||
        !details["target"]["tabId"].is_number_integer())
        return reply(api::invocationError(name, "'target' with a 'tabId' is required."));
    const auto& target = details["target"];
    // A missing world counts as ISOLATED; another name, such as "MAIN", is refused.
    if (details.value("world", std::string("ISOLATED")) != "ISOLATED")
        return reply(api::invocationError(name, "Scripts run only in the extension's isolated world."));
    ScriptInjection injection;
    injection.allFrames = target.value("allFrames", false);
    injection.isStyleSheet = method != "executeScript";
    injection.removesStyleSheet = method == "removeCSS";
    // A value that is not an array is passed over and counts as no files.
    if (details.contains("files") && details["files"].is_array())
        for (const auto& file : details["files"]) {
            if (!file.is_string()) return reply(api::invocationError(name, "'files' must list package paths."));
            // Leading slashes are dropped so that the path is relative to the package: "/js/a.js"
            // becomes "js/a.js".
            auto path = file.get<std::string>();
            while (!path.empty() && path.front() == '/') path.erase(path.begin());
            injection.files.push_back(path);
        }
    const auto codeKey = injection.isStyleSheet ? "css" : "func";
    const bool hasCode = details.contains(codeKey) && !details[codeKey].is_null();
    // True when both or neither are given: func with one file compares true to true, and no func
    // with an empty list compares false to false.
    if (hasCode == !injection.files.empty())
        return reply(failure(injection.isStyleSheet ? "Exactly one of 'css' or 'files' must be specified." : "Exactly one of 'func' or 'files' must be specified."));
    if (hasCode && injection.isStyleSheet) {
        if (!details["css"].is_string()) return reply(api::invocationError(name, "'css' must be text."));
        injection.code = details["css"].get<std::string>();
    } else if (hasCode) {
        // The page's bridge sends a function as its source text.
        auto call = functionCallSource(details["func"], details.value("args", json::array()));
        if (!call) return reply(call.error());
        injection.code = *call;
    }
    runScriptInjection(*mirror_, found->second, target["tabId"].get<std::int64_t>(), injection, std::move(reply));
}

}  // namespace quenmar
