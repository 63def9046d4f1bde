#pragma once
// Serves the files of one prepared extension package (an unpacked folder or a ZIP archive) by the path
// of a "webkit-extension://<uuid>/<path>" address. Paths are decoded and checked so that no address can
// reach outside the package. Immutable after opening, so reads may run on any thread.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/ExtensionZIPOverlay.h"
#include "foundation/Result.h"

namespace quenmar {

struct ExtensionResource {
    std::string bytes;
    std::string mimeType;
};

class ExtensionMessages;

class ExtensionResourceStore {
public:
    // What style sheets of the package have substituted as they are read.
    struct StyleSheetMessages {
        std::shared_ptr<const ExtensionMessages> messages;
        std::string baseURL;
    };

    static constexpr std::int64_t kMaximumResourceSize = 64 * 1024 * 1024;

    // Reads a ZIP's directory once; a folder is only remembered. Plain file work: not on the main thread
    // for a large archive.
    static Result<std::shared_ptr<const ExtensionResourceStore>> open(const std::string& packagePath,
                                                                      std::optional<StyleSheetMessages> styleSheets = std::nullopt);
    // A store over files held in memory (name -> bytes), for generated pages and tests.
    static std::shared_ptr<const ExtensionResourceStore> inMemory(std::map<std::string, std::string> files);

    // The resource at the address path ("/popup/index.html?x#y" or "popup/index.html"); fails with
    // "The extension resource was not found." for anything missing or outside the package.
    Result<ExtensionResource> read(const std::string& addressPath) const;

    // The package-relative path the address path names, or nothing when it is not a safe path.
    static std::optional<std::string> packagePath(const std::string& addressPath);
    static std::string mimeTypeFor(const std::string& path);

private:
    Result<ExtensionResource> readFile(const std::string& path) const;

    std::optional<StyleSheetMessages> styleSheets_;
    std::string folder_;  // empty for an archive
    std::optional<ExtensionZIPOverlay::Directory> archive_;
    std::map<std::string, std::string> memory_;
    bool isMemory_ = false;
};

// Whether the manifest lets web pages load the package path ("web_accessible_resources", both the list
// of names of version 2 and the objects of version 3; "*" wildcards match any run of characters). With
// the address of the asking page, a version 3 entry counts only when its "matches" cover that page's
// origin; an empty address matches no site.
bool isWebAccessibleResource(const nlohmann::json& manifest, const std::string& packagePath,
                             const std::optional<std::string>& requesterURL = std::nullopt);

}  // namespace quenmar
