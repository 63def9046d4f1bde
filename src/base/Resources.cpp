/*
 * Finds a resource file by its relative path, first in the folder named by QUENMAR_RESOURCES_DIR
 * and then in the running bundle, and reads it as text.
 */
#include "base/Resources.h"

#include <cstdlib>

#include "base/LaunchMode.h"
#include "foundation/FileOperations.h"

namespace quenmar {

std::optional<std::string> resourcePath(const std::string& relativePath) {
    // Two dots are refused anywhere, so a name like "a..b" is not found either.
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.find("..") != std::string::npos) return std::nullopt;
    if (const char* folder = std::getenv("QUENMAR_RESOURCES_DIR"); folder && *folder) {
        // A file missing here is still looked for in the bundle, so the folder may hold just some
        // of the resources.
        if (const auto path = joinPath(folder, relativePath); FileOperations::system().isRegularFile(path)) return path;
    }
    if (const auto& bundle = mainBundle()) {
        if (const auto path = joinPath(bundle->resourcesPath, relativePath); FileOperations::system().isRegularFile(path)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> resourceText(const std::string& relativePath) {
    const auto path = resourcePath(relativePath);
    if (!path) return std::nullopt;
    auto text = FileOperations::system().readFile(*path, 16 << 20);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

}  // namespace quenmar
