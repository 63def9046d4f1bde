#include "data/ProtectedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "foundation/Logger.h"
#include "foundation/StorageNotices.h"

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

bool isUnwritableFolderError(int code) { return code == EACCES || code == EPERM || code == EROFS; }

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

bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string executableOf(const std::string& process) {
    char target[4096];
    const auto length = ::readlink(("/proc/" + process + "/exe").c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A live process running our program might be a writer of ours; any other pid is a writer gone.
bool writerIsGone(pid_t pid) {
    if (pid == ::getpid()) return true;  // a file from an earlier process that had our number
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const auto ours = executableOf("self");
    return ours.empty() || executableOf(std::to_string(pid)) != ours;
}

// Folders whose stores were opened by this process; guarded by the process lock.
std::set<std::string>& sweptLocks() {
    static auto* swept = new std::set<std::string>;
    return *swept;
}

}  // namespace

std::optional<pid_t> temporaryFileWriter(const std::string& entryName, const std::string& storeFileName) {
    // ".<name>.<pid>.<n>.<rand>.tmp", as writeFileAtomically names them.
    const std::string prefix = "." + storeFileName + ".";
    const std::string suffix = ".tmp";
    if (entryName.size() <= prefix.size() + suffix.size() || entryName.compare(0, prefix.size(), prefix) != 0 ||
        entryName.compare(entryName.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const auto middle = entryName.substr(prefix.size(), entryName.size() - prefix.size() - suffix.size());
    const auto first = middle.find('.');
    const auto second = first == std::string::npos ? std::string::npos : middle.find('.', first + 1);
    if (second == std::string::npos || middle.find('.', second + 1) != std::string::npos) return std::nullopt;
    const auto pid = middle.substr(0, first);
    if (!isDigits(pid) || !isDigits(middle.substr(first + 1, second - first - 1)) || !isDigits(middle.substr(second + 1)) || pid.size() > 9) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stol(pid));
}

void removeStaleTemporaryFiles(const Location& location) {
    FileOperations& files = *location.files;
    const auto folder = parentPath(location.file);
    auto names = files.listDirectory(folder);
    if (!names) return;
    const std::string storeNames[] = {lastPathComponent(location.file), lastPathComponent(location.backup),
                                      lastPathComponent(location.unreadable)};
    for (const auto& name : *names) {
        for (const auto& storeName : storeNames) {
            const auto writer = temporaryFileWriter(name, storeName);
            if (!writer || !writerIsGone(*writer)) continue;
            if (auto removed = files.removeFile(joinPath(folder, name)); !removed) {
                Logger::print("Unable to remove the stale temporary file " + name + ": " + removed.error().message);
            }
            break;
        }
    }
}

namespace {
// Generous for what each store holds at most; a larger file is not ours to load whole into memory.
std::uint64_t sizeLimitFor(const std::string& fileName) {
    constexpr std::uint64_t megabyte = 1024 * 1024;
    if (fileName == "items.json") return 64 * megabyte;
    if (fileName == "pins.json") return 8 * megabyte;
    return 32 * megabyte;
}
}  // namespace

Location::Location(const std::string& fileName, const std::string& folder, FileOperations& fileOperations)
    : files(&fileOperations), maxBytes(sizeLimitFor(fileName)) {
    const auto base = deletingPathExtension(fileName);
    file = joinPath(folder, fileName);
    backup = joinPath(folder, base + ".backup.json");
    unreadable = joinPath(folder, base + ".unreadable.json");
    lock = joinPath(folder, base + ".lock");
}

namespace detail {

Status withLock(const Location& location, const std::function<Status()>& body, Access access) {
    std::unique_lock<std::recursive_mutex> guard(processLock());
    if (heldLocks.count(location.lock)) return body();

    if (auto created = location.files->createDirectories(parentPath(location.lock)); !created) {
        if (access == Access::write) StorageNotices::shared().writeFailed(location.file, created.error().code);
        if (access == Access::write || !isUnwritableFolderError(created.error().code)) return created.error();
    }
    int fd = ::open(location.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && access == Access::read && isUnwritableFolderError(errno)) {
        // A folder we cannot write to: nobody of ours writes there either. Take an existing lock file
        // when there is one (a read-only descriptor can hold it), else read without.
        fd = ::open(location.lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || isUnwritableFolderError(errno)) return body();
            return posixError(errno);
        }
    }
    if (fd < 0) {
        const int code = errno;
        if (access == Access::write) StorageNotices::shared().writeFailed(location.file, code);
        return posixError(code);
    }
    // Another process holding this store's lock must not stall the stores of this process that it
    // does not hold: the wait happens without the process-wide lock, which is taken again after it.
    // Nobody waits for a file lock while holding the process lock, so taking it back cannot deadlock;
    // a thread already inside another store's operation keeps the plain order.
    const bool waitsWithoutProcessLock = heldLocks.empty();
    int flags = waitsWithoutProcessLock ? LOCK_EX | LOCK_NB : LOCK_EX;
    while (::flock(fd, flags) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK && flags != LOCK_EX) {
            guard.unlock();
            flags = LOCK_EX;
            continue;
        }
        const int code = errno;
        ::close(fd);
        return posixError(code);
    }
    if (!guard.owns_lock()) guard.lock();
    LockFile held(fd, location.lock);
    // Writers killed midway leave their temporary files; while we hold the lock, no writer of this store
    // is at work, so those whose process is gone are removed the first time the store is opened.
    if (sweptLocks().insert(location.lock).second) removeStaleTemporaryFiles(location);
    return body();
}

namespace {
// Moves the bytes we could not use to the unreadable copy, without reading them (a folder, a device, a
// file too large); the store's own name is then free for a good copy.
bool setAside(const Location& location, const std::string& path) {
    auto moved = location.files->rename(path, location.unreadable);
    if (!moved) {
        // Only the latest unreadable content is kept: an older copy of another kind (a file where a folder
        // goes) must not stand in the way.
        (void)location.files->removeFile(location.unreadable);
        moved = location.files->rename(path, location.unreadable);
    }
    if (!moved) {
        Logger::print("Unable to set aside " + lastPathComponent(path) + ": " + moved.error().message);
        return false;
    }
    return true;
}
}  // namespace

Result<bool> load(const Location& location, const std::function<Status(std::string_view bytes)>& decode,
                  const std::function<bool(const std::string& source)>& repair, const std::function<Result<std::string>()>& encode) {
    FileOperations& files = *location.files;
    std::optional<Error> firstError;
    // The file is there but holds something other than a decodable store (an empty file holds nothing to keep).
    bool fileHoldsSomething = false;
    FileContents snapshotBytes;
    std::string source;

    bool decoded = false;
    auto fileBytes = readFileContents(files, location.file, location.maxBytes);
    if (fileBytes) {
        if (auto status = decode(fileBytes->bytes()); status) {
            snapshotBytes = std::move(*fileBytes);
            source = location.file;
            decoded = true;
        } else {
            firstError = status.error();
            fileHoldsSomething = !fileBytes->empty();
        }
    } else if (!isMissing(fileBytes.error())) {
        firstError = fileBytes.error();
        fileHoldsSomething = true;
    }

    if (!decoded) {
        auto backupBytes = readFileContents(files, location.backup, location.maxBytes);
        std::optional<Error> backupError;
        if (!backupBytes) {
            if (!isMissing(backupBytes.error())) backupError = backupBytes.error();
        } else if (auto status = decode(backupBytes->bytes()); !status) {
            backupError = status.error();
        }
        if (!backupBytes || backupError) {
            if (!firstError && !backupError) return false;
            // Neither copy is usable: keep the bytes that were the store aside and start anew, so that what
            // the person does from now on is saved again.
            Logger::print("Unable to read " + location.fileName() + ": " + (firstError ? firstError : backupError)->message);
            const bool backupHoldsSomething = backupError && (!backupBytes || !backupBytes->empty());
            const std::string unusable = fileHoldsSomething ? location.file : backupHoldsSomething ? location.backup : std::string();
            if (!unusable.empty() && setAside(location, unusable)) StorageNotices::shared().storeFileSetAside(unusable, location.unreadable, false);
            return false;
        }
        if (fileHoldsSomething && setAside(location, location.file)) {
            StorageNotices::shared().storeFileSetAside(location.file, location.unreadable, true);
        }
        // The backup's value is good even where it cannot be put back (a folder we may only read).
        if (auto restored = writeFileAtomically(files, location.file, std::string(backupBytes->bytes())); !restored) {
            Logger::print("Unable to restore " + location.fileName() + " from its backup: " + restored.error().message);
        }
        snapshotBytes = std::move(*backupBytes);
        source = location.backup;
    }

    if (repair && repair(source)) {
        if (auto saved = save(location, encode()); !saved) {
            Logger::print("Unable to back up " + location.fileName() + ": " + saved.error().message);
        }
        return true;
    }

    if (!fileHoldsExactly(files, location.backup, snapshotBytes.bytes())) {
        if (auto written = writeFileAtomically(files, location.backup, std::string(snapshotBytes.bytes())); !written) {
            Logger::print("Unable to back up " + location.fileName() + ": " + written.error().message);
        }
    }
    return true;
}

namespace {
// Either the bytes or the error that encoding them gave.
Status saveEncoded(const Location& location, const std::string* encoded, const Error* encodingError) {
    FileOperations& files = *location.files;
    // A file that is there but no store (a folder, a device, one too large) is not replaced. Its bytes are
    // read only when the write fails: until the rename, the file is as it was.
    if (auto info = files.fileInfo(location.file); info && (!info->isRegularFile || info->size > location.maxBytes)) {
        if (auto current = files.readFile(location.file, location.maxBytes); !current) return current.error();
    }
    if (!encoded) return *encodingError;

    if (auto written = writeFileAtomically(files, location.backup, *encoded); !written) {
        StorageNotices::shared().writeFailed(location.file, written.error().code);
        return written.error();
    }
    auto written = writeFileAtomically(files, location.file, *encoded);
    if (written) return success();
    StorageNotices::shared().writeFailed(location.file, written.error().code);
    // Keep the pair consistent: the file still holds the old bytes, so must the backup.
    if (auto previous = files.readFile(location.file, location.maxBytes); previous) {
        if (auto restored = writeFileAtomically(files, location.backup, *previous); !restored) {
            Logger::print("Unable to restore the backup of " + location.fileName() + " after a failed save: " + restored.error().message);
        }
    } else if (!isMissing(previous.error())) {
        Logger::print("Unable to restore the backup of " + location.fileName() + " after a failed save: " + previous.error().message);
    }
    return written.error();
}
}  // namespace

Status save(const Location& location, const Result<std::string>& encoded) {
    return encoded ? saveEncoded(location, &*encoded, nullptr) : saveEncoded(location, nullptr, &encoded.error());
}

Status save(const Location& location, const std::string& bytes) { return saveEncoded(location, &bytes, nullptr); }

}  // namespace detail
}  // namespace quenmar::ProtectedFile
