#pragma once
// The JavaScript texts that adapt Chromium-format extensions to the runtime, the rule that places the
// content-script support files, the compatibility notes shown for the codes the scripts report and the
// permissions whose APIs the browser serves itself. The texts are compiled in from resources/extensions/.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quenmar::BrowserExtensionCompatibility {

inline constexpr const char* kInternalBridgeIdentifier = "quenmar-internal";
inline constexpr const char* kResourceManagementFile = "quenmar-resource-management-v1.js";

// Code -> note text; three are translated.
const std::map<std::string, std::string>& noteTexts();
// The entries of "permissions" that are "idle", "notifications" or "storage", in manifest order.
std::vector<std::string> bridgedPermissions(const nlohmann::json& manifest);

// Worker wrapper import and user script of extension pages.
const std::string& compatibilityScript();
// User script of every browser tab.
const std::string& extensionFrameScript();
// The "quenmar-i18n-<id>.js" file.
const std::string& i18nScript();
const std::string& historyStatePageScript();
const std::string& historyStateContentScript();
// "quenmar-resource-management-v1.js".
const std::string& resourceManagementScript();

// Puts the resource-management file and the i18n file in front of the "js" of every isolated-world
// content script with a non-empty list of strings; other entries stay as they are. Gives the new list
// and whether anything changed.
std::pair<nlohmann::json, bool> addingSupportFiles(const nlohmann::json& contentScripts, const std::string& i18nFile);

// Every generated text and patch text the preparation can write, each with its length, so that a change
// to any of them changes a prepared package's fingerprint.
const std::string& generatedTextsIdentity();

// A compiled-in resource text under resources/extensions/ (empty when missing, which a unit test rules out).
const std::string& extensionResourceText(const std::string& name);

}  // namespace quenmar::BrowserExtensionCompatibility
