#pragma once
// The extension's scripts and message handlers in content managers: its pages' bridge and relay, its
// content scripts in tabs, and the script texts they run.
#include <webkit/webkit.h>

#include <cstdint>
#include <optional>
#include <string>

#include "extensions/engine/gtk/LoadedExtension.h"

namespace quenmar {

class WebExtensionEngine;

class ExtensionScriptBindings {
public:
    explicit ExtensionScriptBindings(WebExtensionEngine& engine) : engine_(engine) {}

    // Binds the extension to the content manager of a tab (tabId), of one of its pages or of its background.
    void install(LoadedExtension& extension, WebKitUserContentManager* manager, WebKitWebView* view, std::optional<std::int64_t> tabId,
                 bool isPrivate, bool background);
    void uninstall(ExtensionBinding& binding);
    // Unbinds and drops the bindings of the view; the documents of the view must have been dropped first.
    void removeBindingsOf(LoadedExtension& extension, WebKitWebView* view);
    // Content scripts and cross-origin reads follow the extension's current host grants.
    void hostAccessChanged(LoadedExtension& extension);
    // The content-script API for a script the extension injects itself.
    std::string contentBridge(const LoadedExtension& extension) const;
    std::size_t scriptCount() const;

private:
    void addContentScripts(LoadedExtension& extension, ExtensionBinding& binding);
    void removeContentScripts(ExtensionBinding& binding);
    std::string pageScript(const LoadedExtension& extension, bool background) const;
    std::string contentScript(const LoadedExtension& extension, const ContentScriptEntry& entry) const;

    WebExtensionEngine& engine_;
};

}  // namespace quenmar
