/*
 * Reads a resource's text by relative path, first from the folder in QUENMAR_RESOURCES_DIR, then
 * from the main bundle; a failed read in the first falls through to the second.
 */
#include "foundation/Resources.h"

#include <cstdlib>

#include "app/LaunchMode.h"
#include "foundation/FileOperations.h"

namespace quenmar {

std::optional<std::string> resourceText(const std::string& relativePath) {
    // Refuses ".." anywhere, even within a name such as "a..b".
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.find("..") != std::string::npos) return std::nullopt;
    constexpr std::uint64_t limit = 16 << 20;
    if (const char* folder = std::getenv("QUENMAR_RESOURCES_DIR"); folder && *folder) {
        if (auto text = FileOperations::system().readFile(joinPath(folder, relativePath), limit)) return text.value();
    }
    if (const auto& bundle = mainBundle()) {
        if (auto text = FileOperations::system().readFile(joinPath(bundle->resourcesPath, relativePath), limit)) return text.value();
    }
    return std::nullopt;
}

}  // namespace quenmar
