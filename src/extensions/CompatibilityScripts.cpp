/*
 * Turns the embedded script texts into the larger scripts that pages and workers run, and reads or
 * edits parts of an extension's manifest. extensionResourceText is the base: it loads the texts
 * named in kResourceNames on first use, and the script functions join them, some inside a function
 * scope. The results are kept in function-local statics, so the returned references stay valid
 * until the program exits. generatedTextsIdentity walks the same name list, while
 * addingSupportFiles and bridgedPermissions depend only on the JSON they are given.
 */
#include "extensions/CompatibilityScripts.h"

#include <array>

#include "foundation/EmbeddedResources.h"
#include "foundation/Localization.h"

namespace quenmar::BrowserExtensionCompatibility {
namespace {

using nlohmann::json;

// Every embedded text the preparation may write; the fingerprint covers all of them.
constexpr std::array kResourceNames{
    "dispose-polyfill.js",
    "i18n-shim.js",
    "i18n-apply.js",
    "history-state-page.js",
    "history-state-content.js",
    "worker-websocket.js",
    "api-adaptations.js",
    "extension-frame-opening.js",
    "extension-frame-popup.js",
    "patches/passwords-anchor.js",
    "patches/passwords-pairing.js",
    "patches/passwords-style.css",
    "patches/passwords-remember.js",
    "patches/passwords-wheel.js",
    "patches/passwords-popup-focus.js",
    "patches/passwords-background.js",
    "patches/overlay-menu-schemes.js",
    "patches/filter-config-opaque-frame.js",
};

// Wraps the body in an arrow function that is called at once, which keeps its top-level
// declarations out of the global scope. A body whose last line is a // comment must end in a
// newline, or the closing brace would become part of that comment.
std::string scope(const std::string& body) { return "(() => {\n'use strict';\n" + body + "})();\n"; }

}  // namespace

// Only names in kResourceNames can be found here; a new resource must be added to that list or its
// text comes back empty.
const std::string& extensionResourceText(const std::string& name) {
    static const auto texts = [] {
        std::map<std::string, std::string> loaded;
        for (const char* resource : kResourceNames) {
            const auto text = embeddedResource(std::string("extensions/") + resource);
            loaded[resource] = text ? std::string(*text) : std::string();
        }
        return loaded;
    }();
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none;
    const auto found = texts.find(name);
    return found == texts.end() ? none : found->second;
}

const std::map<std::string, std::string>& noteTexts() {
    static const std::map<std::string, std::string> texts{
        {"popupNavigation", "Popup blocking is limited: popup navigation events are unavailable."},
        {"navigationEvents", "Some page-navigation events are unavailable."},
        {"historyNavigation",
         QM_TR("History-state navigation events are available only on websites this extension can access.", "Extension compatibility note")},
        {"privacySettings", QM_TR("Browser privacy and AutoFill settings cannot be controlled by extensions.", "Extension compatibility note")},
        {"frameDocumentURL", "Some frames do not expose their document URL; frame-specific behavior may be limited."},
        {"opaqueFrameFiltering",
         "Cosmetic snippets are unavailable in blank or embedded documents that the browser cannot track. Other page filtering remains active."},
        {"tabPresentation", "Pinned tabs, multi-tab selection, and reader mode requested by extensions are not supported."},
        {"privateExtensionTabs", "Extension pages cannot open inside a private browsing session."},
        {"staticRuleCapacity", "Filter-list capacity is estimated; the browser still enforces its limit."},
        {"idle",
         "Idle detection checks every 15 seconds while the extension is awake. Screen-lock detection is best effort; automatic lock timing is "
         "unavailable."},
        {"notifications", "Notifications support basic text only; images, buttons, and custom sounds are unavailable."},
        {"notificationEvents", "Notification click and close events are not supported."},
        {"workerWebSocket",
         QM_TR("Live background connections (WebSockets) are unavailable, so updates may arrive later.", "Extension compatibility note")},
    };
    return texts;
}

// A manifest without a "permissions" array gives an empty list. Duplicates stay: ["tabs", "idle",
// 3, "idle"] gives "idle" twice.
std::vector<std::string> bridgedPermissions(const json& manifest) {
    std::vector<std::string> bridged;
    if (!manifest.is_object()) return bridged;
    const auto permissions = manifest.find("permissions");
    if (permissions == manifest.end() || !permissions->is_array()) return bridged;
    for (const auto& permission : *permissions) {
        // get_ref throws for a value of another type, so non-strings are passed over first.
        if (!permission.is_string()) continue;
        const auto& name = permission.get_ref<const std::string&>();
        if (name == "idle" || name == "notifications" || name == "storage") bridged.push_back(name);
    }
    return bridged;
}

const std::string& resourceManagementScript() {
    static const std::string text = extensionResourceText("dispose-polyfill.js");
    return text;
}

const std::string& i18nScript() {
    static const std::string text = scope(extensionResourceText("i18n-shim.js") + extensionResourceText("i18n-apply.js"));
    return text;
}

const std::string& historyStatePageScript() { return extensionResourceText("history-state-page.js"); }
const std::string& historyStateContentScript() { return extensionResourceText("history-state-content.js"); }

const std::string& extensionFrameScript() {
    static const std::string text = scope(extensionResourceText("extension-frame-opening.js") + extensionResourceText("dispose-polyfill.js") +
                                          extensionResourceText("i18n-shim.js") + extensionResourceText("extension-frame-popup.js"));
    return text;
}

const std::string& compatibilityScript() {
    // The i18n shim goes in twice, here and within extensionFrameScript. Each copy sits in its own
    // function scope, so their declarations cannot collide. The first two texts stay outside both
    // scopes and run at the top level of the script.
    static const std::string text = extensionResourceText("dispose-polyfill.js") + "\n" + extensionResourceText("worker-websocket.js") +
                                    scope(extensionResourceText("i18n-shim.js") + extensionResourceText("api-adaptations.js")) +
                                    extensionFrameScript();
    return text;
}

std::pair<json, bool> addingSupportFiles(const json& contentScripts, const std::string& i18nFile) {
    if (!contentScripts.is_array()) return {contentScripts, false};
    json result = json::array();
    bool changed = false;
    for (const auto& entry : contentScripts) {
        if (!entry.is_object()) {
            result.push_back(entry);
            continue;
        }
        const auto world = entry.find("world");
        // A missing or non-string "world" counts as isolated, which is the default for content
        // scripts; an entry for "MAIN" is left alone.
        const bool isolated = world == entry.end() || !world->is_string() || world->get_ref<const std::string&>() == "ISOLATED";
        const auto js = entry.find("js");
        // all_of is true for an empty list, so emptiness needs its own test.
        const bool stringList = js != entry.end() && js->is_array() && !js->empty() &&
                                std::all_of(js->begin(), js->end(), [](const json& item) { return item.is_string(); });
        if (!isolated || !stringList) {
            result.push_back(entry);
            continue;
        }
        // The files of one entry run in list order, so the support files must come first: ["a.js"]
        // becomes the resource-management file, the i18n file, then "a.js".
        json files = json::array({kResourceManagementFile, i18nFile});
        for (const auto& file : *js) files.push_back(file);
        json changedEntry = entry;
        changedEntry["js"] = std::move(files);
        result.push_back(std::move(changedEntry));
        changed = true;
    }
    return {std::move(result), changed};
}

const std::string& generatedTextsIdentity() {
    static const std::string identity = [] {
        std::string text;
        for (const char* resource : kResourceNames) {
            const auto& content = extensionResourceText(resource);
            // The length marks where each text ends, so moving bytes from the end of one resource
            // to the start of the next still changes the result.
            text += std::string(resource) + "\n" + std::to_string(content.size()) + "\n" + content;
        }
        return text;
    }();
    return identity;
}

}  // namespace quenmar::BrowserExtensionCompatibility
