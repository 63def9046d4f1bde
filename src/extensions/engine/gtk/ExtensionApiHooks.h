#pragma once
// What the engine asks of the API namespaces it runs, without knowing any of them: the engine owns this
// interface and the composition in engine/api/ implements it (see makeWebExtensionEngine).
#include <webkit/webkit.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

class ExtensionApiRegistry;
class WebExtensionEngine;

class ExtensionApiHooks {
public:
    virtual ~ExtensionApiHooks() = default;

    // The namespaces besides runtime, asked for once, first.
    virtual std::vector<std::unique_ptr<ExtensionApi>> makeModules(ExtensionEventSink& events) = 0;
    // The registry holds them now; the engine is made but for its windows.
    virtual void modulesRegistered(WebExtensionEngine& engine, ExtensionApiRegistry& registry) = 0;
    // The engine is going: nothing asks the user any more.
    virtual void engineClosing() = 0;
    // Before the registry goes: what reads the namespaces goes first.
    virtual void releaseModules() = 0;

    virtual void tabAttached(WebKitWebView* view, std::int64_t tabId, bool isPrivate) = 0;
    virtual void tabGone(WebKitWebView* view, std::optional<std::int64_t> tabId) = 0;
    virtual void extensionStarting(const std::string& recordId, bool privateAccess) = 0;
    virtual void privateAccessChanged(const std::string& recordId, bool allowed) = 0;

    // The tab as the extension's events hand it over; null when it may not see it.
    virtual nlohmann::json tabArgument(const std::string& recordId, std::int64_t tabId) = 0;
    // The popup page of the extension's action in the tab; empty when clicking reports onClicked instead,
    // nothing when the action is disabled there.
    virtual std::optional<std::string> actionPopup(const std::string& recordId, std::optional<std::int64_t> tabId) = 0;
    virtual void waitForStorageWrites() = 0;
};

}  // namespace quenmar
