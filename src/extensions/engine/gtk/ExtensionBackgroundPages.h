#pragma once
// The extension's hidden background view and the views of its own pages shown outside tabs.
#include <webkit/webkit.h>

#include <cstddef>
#include <string>

#include "extensions/engine/gtk/LoadedExtension.h"
#include "foundation/GObjectPtr.h"

namespace quenmar {

class WebExtensionEngine;

class ExtensionBackgroundPages {
public:
    explicit ExtensionBackgroundPages(WebExtensionEngine& engine) : engine_(engine) {}

    // Loads the background page in a view and web process of its own; nothing when it has none.
    void start(LoadedExtension& extension);
    // Ends the background view and its process.
    void stop(LoadedExtension& extension);
    // A view for one of the extension's pages; it joins the background's web process when there is one.
    GObjectPtr<WebKitWebView> makePageView(LoadedExtension& extension);
    std::size_t viewCount() const;
    std::size_t readyCount() const;

private:
    // runtime.onStartup or runtime.onInstalled, once the page has loaded.
    void loaded(LoadedExtension& extension);

    WebExtensionEngine& engine_;
};

}  // namespace quenmar
