#pragma once
// The "webkit-extension" scheme: registered once on the web context (secure, CORS-enabled), it serves
// each loaded extension's files. The engine says which extension a host names and whether the asking
// page may read a path.
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extensions/engine/ExtensionResourceStore.h"

namespace quenmar {

inline constexpr const char* kExtensionScheme = "webkit-extension";

struct ExtensionSchemeSource {
    std::shared_ptr<const ExtensionResourceStore> files;      // the package
    std::shared_ptr<const ExtensionResourceStore> generated;  // pages the engine makes (background page)
    bool webAccessible = false;                               // any page may read the path
    // Not decided yet: runs the work once it can be, and the request is asked for again.
    std::function<void(std::function<void()>)> whenDecidable;
};

struct ExtensionSchemeRequest {
    std::string host;
    std::string path;  // package path
    std::string url;
    bool document = false;  // a frame or window navigates to it
    WebKitWebView* asking = nullptr;
};

// The request -> the source to serve from, or nothing (not found / not allowed).
using ExtensionSchemeResolver = std::function<std::optional<ExtensionSchemeSource>(const ExtensionSchemeRequest& request)>;

// Registers the scheme once per process; later calls replace the resolver.
void registerExtensionScheme(ExtensionSchemeResolver resolver);

}  // namespace quenmar
