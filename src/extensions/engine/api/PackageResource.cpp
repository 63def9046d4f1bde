#include "extensions/engine/api/PackageResource.h"

#include "extensions/ExtensionZIPOverlay.h"
#include "foundation/FileOperations.h"

namespace quenmar {

struct PackageResources::Archive {
    ExtensionZIPOverlay::Directory directory;
};

Result<PackageResources> PackageResources::open(const std::string& packagePath) {
    PackageResources resources;
    resources.root_ = packagePath;
    auto& files = FileOperations::system();
    if (files.isRegularFile(packagePath)) {
        auto directory = ExtensionZIPOverlay::openFile(packagePath);
        if (!directory) return directory.error();
        resources.archive_ = std::make_shared<const Archive>(Archive{std::move(directory).value()});
    } else if (!files.isDirectory(packagePath)) {
        return failure("The extension package could not be read.");
    }
    return resources;
}

Result<std::optional<std::string>> PackageResources::read(const std::string& relativePath, std::uint64_t limit) const {
    auto normalized = ExtensionZIPOverlay::normalizedPath(relativePath);
    if (!normalized) return normalized.error();
    if (archive_) return ExtensionZIPOverlay::resource(*normalized, archive_->directory, static_cast<std::int64_t>(limit));
    auto& files = FileOperations::system();
    const auto path = joinPath(root_, *normalized);
    if (!files.isRegularFile(path)) return std::optional<std::string>();
    auto bytes = files.readFile(path, limit);
    if (!bytes) return bytes.error();
    return std::optional<std::string>(std::move(bytes).value());
}

}  // namespace quenmar
