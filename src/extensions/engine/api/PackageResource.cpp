/*
 * Opens a package as either a ZIP archive or a folder and reads its files through one call.
 * archive_ records the choice: set for an archive, null for a folder.
 */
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
        QM_TRY(auto directory, ExtensionZIPOverlay::openFile(packagePath));
        // The parsed directory is shared and const, so copies of PackageResources use the same one
        // without parsing the archive again.
        resources.archive_ = std::make_shared<const Archive>(Archive{std::move(directory)});
    } else if (!files.isDirectory(packagePath)) {
        return failure("The extension package could not be read.");
    }
    return resources;
}

Result<std::optional<std::string>> PackageResources::read(const std::string& relativePath, std::uint64_t limit) const {
    // Normalising comes before the branch, so both kinds of package refuse the same paths and the
    // folder case never joins a raw path to root_.
    QM_TRY(auto normalized, ExtensionZIPOverlay::normalizedPath(relativePath));
    if (archive_) return ExtensionZIPOverlay::resource(normalized, archive_->directory, static_cast<std::int64_t>(limit));
    auto& files = FileOperations::system();
    const auto path = joinPath(root_, normalized);
    // A missing file is a successful empty result, which callers must tell apart from an error.
    if (!files.isRegularFile(path)) return std::optional<std::string>();
    QM_TRY(auto bytes, files.readFile(path, limit));
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace quenmar
