/*
 * Reads the shipped package under a size limit, hands its bytes to signature verification and
 * returns the archive inside. It also classifies an installed copy: first whether anything exists
 * at the path, then whether it can be read as an extension package. System errors are returned as
 * they are, while a wrong file type or size gives the invalid-package text.
 */
#include "extensions/BundledPasswordsPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "extensions/CrxPackage.h"
#include "extensions/ExtensionFailure.h"
#include "extensions/ExtensionPackageReader.h"
#include "foundation/FileOperations.h"
#include "foundation/Localization.h"
#include "foundation/UniqueFd.h"

namespace quenmar {
namespace {

Error posixError(const std::string& path, int error) { return Error{"\"" + path + "\": " + std::strerror(error), error}; }

}  // namespace

std::string invalidBundledPackageText() {
    return QM_TR("The bundled iCloud Passwords package is invalid.", "Bundled password extension error");
}

Result<std::string> readBundledPasswordsPackage(const std::string& path, const std::string& identifier) {
    const Error invalid = invalidPackage(invalidBundledPackageText());
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return posixError(path, errno);
    // The limit is inclusive: 134217728 bytes pass, 134217729 are refused.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kBundledPasswordsSizeLimit) return invalid;
    // No following of a link that replaced the file since the test above.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return posixError(path, errno);
    auto bytes = readAllFromDescriptor(fd.get(), path, kBundledPasswordsSizeLimit, static_cast<std::size_t>(info.st_size));
    // EFBIG means the file grew past the limit after lstat, so it is reported like any oversized
    // package.
    if (!bytes) return bytes.error().code == EFBIG ? invalid : bytes.error();
    return verifiedChromeWebStoreArchive(*bytes, identifier);
}

Result<bool> isPackageMissing(const std::string& path) {
    const std::string parent = parentPath(path);
    struct stat folder {};
    // A parent that doesn't exist is no error here; the lstat below then reports ENOENT, which
    // counts as missing.
    if (::stat(parent.c_str(), &folder) == 0 && !S_ISDIR(folder.st_mode)) {
        return Error{"The file name \"" + parent + "\" is invalid.", ENOTDIR};
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return false;
    if (errno == ENOENT) return true;
    return posixError(path, errno);
}

Result<InstalledPackageState> installedPackageState(const std::string& path) {
    QM_TRY(auto missing, isPackageMissing(path));
    if (missing) return InstalledPackageState::missing;
    // Any read failure counts as damaged and its reason is dropped.
    return readExtensionPackage(path) ? InstalledPackageState::intact : InstalledPackageState::damaged;
}

}  // namespace quenmar
