#pragma once
// Reads an installed package (an unpacked folder or a ZIP archive) the way the engine would: its manifest
// with localised name and description, the permissions and website patterns it requests, and the
// problems found on the way. Plain file work: run it on the file worker.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar {

struct ExtensionPackageInfo {
    std::optional<std::string> displayName;
    std::optional<std::string> displayVersion;  // "version_name"
    std::optional<std::string> version;
    std::optional<std::string> displayDescription;
    std::vector<std::string> requestedPermissions;  // API permission names, as listed
    std::vector<std::string> matchPatterns;         // host permissions and content-script matches, as listed
    bool hasOptionsPage = false;
    nlohmann::json manifest;          // always an object
    std::vector<std::string> errors;  // problems that do not stop the package from loading
};

inline constexpr const char* kInvalidManifestText = "The extension manifest is invalid.";

Result<ExtensionPackageInfo> readExtensionPackage(const std::string& resourcePath);

// Whether a text is a match pattern that the engine accepts ("<all_urls>" or scheme://host/path).
bool isValidMatchPattern(const std::string& pattern);
// The manifest's "optional_permissions" when it is a list of strings, else an empty list.
std::vector<std::string> optionalPermissions(const nlohmann::json& manifest);

// Extension-controlled text for display: valid UTF-8 with control characters removed (line feeds kept
// only when asked).
std::string displayableText(const std::string& text, bool keepLineFeeds = false);

}  // namespace quenmar
