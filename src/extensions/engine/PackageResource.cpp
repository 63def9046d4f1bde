/*
 * Gives one way to read a package's files, whether it lies on disk as a folder or as a single
 * archive. Opening decides the kind once: archive_ is set for an archive and stays null for a
 * folder, and the later calls branch on that. Relative paths are normalized before they are used.
 */
#include "extensions/engine/PackageResource.h"

#include "extensions/ExtensionZIPOverlay.h"
#include "foundation/FileOperations.h"

#include <chrono>
#include <filesystem>
#include <system_error>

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
        // Copies of this object share the one parsed directory, which is const and so cannot
        // change under any of them.
        resources.archive_ = std::make_shared<const Archive>(Archive{std::move(directory)});
    } else if (!files.isDirectory(packagePath)) {
        return failure("The extension package could not be read.");
    }
    return resources;
}

Result<std::optional<std::string>> PackageResources::read(const std::string& relativePath, std::uint64_t limit) const {
    // Normalizing comes first, so a refused path ends here as an error before the archive or the
    // disk is consulted.
    QM_TRY(auto normalized, ExtensionZIPOverlay::normalizedPath(relativePath));
    if (archive_) return ExtensionZIPOverlay::resource(normalized, archive_->directory, static_cast<std::int64_t>(limit));
    auto& files = FileOperations::system();
    const auto path = joinPath(root_, normalized);
    // A missing file is an empty optional inside a successful result, which callers must tell
    // apart from an error.
    if (!files.isRegularFile(path)) return std::optional<std::string>();
    QM_TRY(auto bytes, files.readFile(path, limit));
    return std::optional<std::string>(std::move(bytes));
}

std::optional<PackageResources::Identity> PackageResources::identity(const std::string& relativePath) const {
    auto normalized = ExtensionZIPOverlay::normalizedPath(relativePath);
    if (!normalized) return std::nullopt;
    // For an archive the entry itself is not looked up, so an identity does not prove that the
    // file exists in it.
    const auto path = archive_ ? root_ : joinPath(root_, *normalized);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    // The "!/" part keeps entries of one archive apart: "/p/a.zip" with "icons/16.png" gives
    // "/p/a.zip!/icons/16.png", though size and time are the same for both.
    return Identity{archive_ ? root_ + "!/" + *normalized : path, static_cast<std::uint64_t>(size),
                    static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count())};
}

}  // namespace quenmar
