#pragma once
// Loading an extension: its package read on a worker, its scripts bound once the files are back, its
// background started after; and the package's files served under the extension's own origin.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extensions/engine/gtk/ExtensionScheme.h"
#include "extensions/engine/gtk/LoadedExtension.h"
#include "foundation/Result.h"

namespace quenmar {

class WebExtensionEngine;

class ExtensionPackageLoader {
public:
    explicit ExtensionPackageLoader(WebExtensionEngine& engine);
    ~ExtensionPackageLoader();
    ExtensionPackageLoader(const ExtensionPackageLoader&) = delete;
    ExtensionPackageLoader& operator=(const ExtensionPackageLoader&) = delete;

    // The loaded extension, its package still being read.
    std::unique_ptr<LoadedExtension> start(const ExtensionContextConfiguration& configuration);
    std::size_t pendingCount() const { return pending_; }
    void whenPackagesRead(std::function<void()> work);

    // What a load reads from the package, made on a worker thread.
    struct PreparedPackage;

private:
    void prepared(const std::string& recordId, std::uint64_t token, PreparedPackage& job);
    std::optional<ExtensionSchemeSource> schemeSource(const ExtensionSchemeRequest& request);

    WebExtensionEngine& engine_;
    std::uint64_t nextLoadToken_ = 1;
    std::size_t pending_ = 0;
    std::vector<std::function<void()>> afterPackagesRead_;
};

}  // namespace quenmar
