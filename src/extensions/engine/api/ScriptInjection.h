#pragma once
// Scripts and style sheets an extension puts into a tab (scripting.executeScript / insertCSS / removeCSS,
// and tabs.executeScript / insertCSS / removeCSS of version 2): the checks that the tab is one the
// extension may touch, and the script that runs in the extension's content-script world.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionBrowserMirror.h"

namespace quenmar {

struct ScriptInjection {
    std::vector<std::string> files;  // package paths, run in order
    std::optional<std::string> code;  // source text (version 2 "code", or a function with its arguments)
    bool allFrames = false;
    bool isStyleSheet = false;
    bool removesStyleSheet = false;
};

// The script to evaluate for an injection whose files are read: their texts in order.
std::string injectionSource(const ScriptInjection& injection, const std::vector<std::string>& fileTexts);
// "(<function source>)(...<arguments>)" with the arguments as JSON; an error for what is not a function.
Result<std::string> functionCallSource(const nlohmann::json& function, const nlohmann::json& arguments);

// Runs an injection for one extension: checks the tab is visible and granted, reads the files, runs it,
// answers the frames' results (scripts) or nothing (style sheets).
void runScriptInjection(ExtensionBrowserMirror& mirror, const ExtensionApiContext& context, std::int64_t tabId,
                        const ScriptInjection& injection, ExtensionApiReply reply);

}  // namespace quenmar
