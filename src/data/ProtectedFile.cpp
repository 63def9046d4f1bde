#include "data/ProtectedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "foundation/Logger.h"

namespace quenmar::ProtectedFile {
namespace {

std::recursive_mutex& processLock() {
    // Never destroyed: threads may still use stores while static objects go away at exit.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Lock files this thread holds, so that a nested operation on the same store does not wait on itself.
thread_local std::map<std::string, int> heldLocks;

Error posixError(int code) { return failure(std::string("POSIX error ") + std::to_string(code) + ": " + std::strerror(code), code); }

bool isMissing(const Error& error) { return error.code == ENOENT; }

class LockFile {
public:
    LockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) { ++heldLocks[path_]; }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() {
        if (--heldLocks[path_] == 0) heldLocks.erase(path_);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace

Location::Location(const std::string& fileName, const std::string& folder, FileOperations& fileOperations) : files(&fileOperations) {
    const auto base = deletingPathExtension(fileName);
    file = joinPath(folder, fileName);
    backup = joinPath(folder, base + ".backup.json");
    unreadable = joinPath(folder, base + ".unreadable.json");
    lock = joinPath(folder, base + ".lock");
}

namespace detail {

Status withLock(const Location& location, const std::function<Status()>& body) {
    std::lock_guard<std::recursive_mutex> guard(processLock());
    if (heldLocks.count(location.lock)) return body();

    if (auto created = location.files->createDirectories(parentPath(location.lock)); !created) return created.error();
    const int fd = ::open(location.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return posixError(errno);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int code = errno;
        ::close(fd);
        return posixError(code);
    }
    LockFile held(fd, location.lock);
    return body();
}

Result<bool> load(const Location& location, const std::function<Status(const std::string& bytes)>& decode,
                  const std::function<bool(const std::string& source)>& repair, const std::function<Result<std::string>()>& encode) {
    FileOperations& files = *location.files;
    std::optional<Error> firstError;
    std::optional<std::string> firstContent;
    std::string snapshotBytes;
    std::string source;

    bool decoded = false;
    auto fileBytes = files.readFile(location.file);
    if (fileBytes) {
        if (auto status = decode(*fileBytes); status) {
            snapshotBytes = std::move(*fileBytes);
            source = location.file;
            decoded = true;
        } else {
            firstError = status.error();
            firstContent = std::move(*fileBytes);
        }
    } else if (!isMissing(fileBytes.error())) {
        firstError = fileBytes.error();
    }

    if (!decoded) {
        auto backupBytes = files.readFile(location.backup);
        if (!backupBytes) {
            if (!isMissing(backupBytes.error())) return backupBytes.error();
            if (!firstError) return false;
            return *firstError;
        }
        if (auto status = decode(*backupBytes); !status) return status.error();
        if (firstContent && !firstContent->empty()) (void)writeFileAtomically(files, location.unreadable, *firstContent);
        if (auto restored = writeFileAtomically(files, location.file, *backupBytes); !restored) return restored.error();
        snapshotBytes = std::move(*backupBytes);
        source = location.backup;
    }

    if (repair && repair(source)) {
        if (auto saved = save(location, encode()); !saved) {
            Logger::print("Unable to back up " + location.fileName() + ": " + saved.error().message);
        }
        return true;
    }

    auto currentBackup = files.readFile(location.backup);
    if (!currentBackup || *currentBackup != snapshotBytes) {
        if (auto written = writeFileAtomically(files, location.backup, snapshotBytes); !written) {
            Logger::print("Unable to back up " + location.fileName() + ": " + written.error().message);
        }
    }
    return true;
}

Status save(const Location& location, const Result<std::string>& encoded) {
    FileOperations& files = *location.files;
    std::optional<std::string> previous;
    if (auto current = files.readFile(location.file); current) {
        previous = std::move(*current);
    } else if (!isMissing(current.error())) {
        return current.error();
    }
    if (!encoded) return encoded.error();

    if (auto written = writeFileAtomically(files, location.backup, *encoded); !written) return written.error();
    auto written = writeFileAtomically(files, location.file, *encoded);
    if (written) return success();
    if (previous) {
        // Keep the pair consistent: the file still holds the old bytes, so must the backup.
        if (auto restored = writeFileAtomically(files, location.backup, *previous); !restored) {
            Logger::print("Unable to restore the backup of " + location.fileName() + " after a failed save: " + restored.error().message);
        }
    }
    return written.error();
}

}  // namespace detail
}  // namespace quenmar::ProtectedFile
