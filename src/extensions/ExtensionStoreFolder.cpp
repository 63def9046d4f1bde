/*
 * Does the store folder's file work through direct POSIX calls. Failures are reported as
 * systemError with the path and errno, except in the sweep, which ignores them, so an entry that
 * could not be removed is met again by the next sweep. The sweep gathers its paths first and then
 * deletes them through removeItemRecursively.
 */
#include "extensions/ExtensionStoreFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "extensions/ExtensionFailure.h"
#include "foundation/FileOperations.h"
#include "foundation/JsonConventions.h"

namespace quenmar {
namespace {

// Callback for nftw, where a non-zero result stops the walk. An entry that has vanished in the
// meantime counts as removed.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path) == 0 || errno == ENOENT ? 0 : -1; }

}  // namespace

Status removeItemRecursively(const std::string& path) {
    struct stat info {};
    // lstat looks at a link itself, so a symbolic link to a folder is unlinked below and its
    // target stays untouched.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? success() : Status(systemError("Could not remove", path, errno));
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemError("Could not remove", path, errno);
        return success();
    }
    // FTW_DEPTH visits a folder after its contents, since remove fails on a folder that is not
    // empty. FTW_PHYS keeps the walk from following links, and 16 limits the directories held open
    // at once.
    if (::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) return systemError("Could not remove", path, errno);
    return success();
}

Status createPrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return systemError("Could not create the folder", path, errno);
    // The umask cannot widen 0700, but an inherited default ACL could: set the mode explicitly.
    if (::chmod(path.c_str(), 0700) != 0) return systemError("Could not protect the folder", path, errno);
    return success();
}

Status writePrivateFile(const std::string& path, const std::string& bytes) {
    // O_EXCL fails on a path that exists, even as a dangling link, so no file is overwritten.
    // O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return systemError("Could not write", path, errno);
    std::size_t written = 0;
    // write may accept fewer bytes than asked: after 4,096 of 10,000 the next call starts at
    // 4,096. Empty content skips the loop and still leaves an empty file.
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved because close may change errno.
            const int error = errno;
            ::close(fd);
            return systemError("Could not write", path, error);
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced) return systemError("Could not write", path, error);
    return success();
}

namespace {
bool startsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// A folder that cannot be opened gives no names, so the sweep passes over it.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}
}  // namespace

void sweepStoreFolder(const std::string& folder, const std::set<std::string>& recordIds, bool keepUnlistedPackages) {
    std::vector<std::string> doomed;
    for (const auto& name : entriesOf(folder)) {
        const bool transient = startsWith(name, kRemovedPrefix) || startsWith(name, kStagingPrefix) ||
                               (startsWith(name, ".installed.json.") && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0);
        const auto uuid = canonicalUuid(name);
        // Anything else than the canonical spelling is no package, so such entries stay unless
        // they are transient.
        const bool package = uuid && *uuid == name;
        // An unlisted package that is kept goes on to the inner sweep, so its leftover work
        // folders are removed all the same.
        if (transient || (package && !recordIds.count(name) && !keepUnlistedPackages)) {
            doomed.push_back(joinPath(folder, name));
            continue;
        }
        // A preparation that was cut short leaves its work folder inside the package folder.
        if (!package) continue;
        const auto packageFolder = joinPath(folder, name);
        for (const auto& inner : entriesOf(packageFolder)) {
            if (startsWith(inner, kRuntimeWorkFolderPrefix)) doomed.push_back(joinPath(packageFolder, inner));
        }
    }
    for (const auto& path : doomed) (void)removeItemRecursively(path);
}

}  // namespace quenmar
