/*
 * Reads, writes and inspects files through POSIX calls, and builds whole-file guarantees on top of
 * them. Reads open the file once, check its kind and size on that descriptor and then read from
 * it; readFileContents also compares the file's state before and after, and retries if it changed.
 * writeFileAtomically chains writeFile, rename and syncDirectory in that order through the
 * FileOperations it is given, so another implementation can stand in. The path functions at the
 * end work on text alone and never touch the disk.
 */
#include "foundation/FileOperations.h"

#include "foundation/MemoryPages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace quenmar {
namespace {

// The system's text goes into the message and the number is passed on beside it. ENOENT on /a/b
// gives: Cannot open "/a/b": No such file or directory.
Error errnoError(const std::string& what, const std::string& path, int error) {
    return failure(what + " \"" + path + "\": " + std::strerror(error), error);
}

// Sole owner of a descriptor, with -1 for none. Moving leaves -1 behind, so only the last holder
// closes it, also on every early return.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closing reports errors that a delayed write may raise.
    int close() {
        const int result = ::close(fd_);
        // Cleared even when close failed: the number may already belong to another open file,
        // which a second close in the destructor would hit.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// 1 << 20 is 1048576 bytes. From this size on, contents are read straight into one prepared buffer
// instead of being gathered block by block in a string.
constexpr std::size_t kSmallestLargeFile = 1 << 20;
// Another program rewriting the file in place while we read it; after that many tries it counts as unreadable.
constexpr int kReadAttempts = 3;

// Opens a regular file of at most maxBytes for reading.
Result<FileDescriptor> openRegularFile(const std::string& path, std::uint64_t maxBytes, std::size_t& size, struct stat* opened = nullptr) {
    // Not blocking: opening a FIFO would otherwise wait for a writer before we could refuse it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return errnoError("Cannot open", path, errno);
    struct stat info {};
    // Asking the descriptor rather than the path keeps the checks below about the very file that
    // will be read, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) return errnoError("Cannot read", path, errno);
    if (S_ISDIR(info.st_mode)) return errnoError("Cannot read", path, EISDIR);
    // A device or pipe can report size 0 and never end (/dev/zero).
    if (!S_ISREG(info.st_mode)) return failure("The file \"" + path + "\" is not a regular file.", EINVAL);
    // A file of exactly maxBytes passes. The size is only that of this moment, so the readers
    // still handle a file that grows afterwards.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return failure("The file \"" + path + "\" is too large.", EFBIG);
    size = static_cast<std::size_t>(info.st_size);
    if (opened) *opened = info;
    return fd;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the open file is still as it was when opened: nobody wrote, truncated or grew it meanwhile.
bool unchangedSince(int fd, const struct stat& opened) {
    // The size alone would miss a rewrite of equal length, so the times count too. The change time
    // also moves when a program sets the modification time back.
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_ino == opened.st_ino && now.st_size == opened.st_size && sameTime(now.st_mtim, opened.st_mtim) &&
           sameTime(now.st_ctim, opened.st_ctim);
}

// Reads until the end of the file or until the buffer is full; the count read.
Result<std::size_t> readInto(int fd, const std::string& path, char* buffer, std::size_t capacity) {
    std::size_t filled = 0;
    while (filled < capacity) {
        // A read may return less than asked for, so the loop goes on from what is filled until the
        // end of the file or a full buffer.
        const ssize_t count = ::read(fd, buffer + filled, capacity - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errnoError("Cannot read", path, errno);
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

// One read of the whole file; nothing when the file changed while it was read.
Result<std::optional<FileContents>> readStableContents(const std::string& path, std::uint64_t maxBytes) {
    std::size_t size = 0;
    struct stat opened {};
    QM_TRY(const auto fd, openRegularFile(path, maxBytes, size, &opened));
    FileContents contents;
    std::size_t length = 0;
    if (size >= kSmallestLargeFile) {
        // One byte more than the size: a file that grew meanwhile fills it.
        std::unique_ptr<char[]> buffer(new char[size + 1]);
        prepareMemoryForWriting(buffer.get(), size + 1);
        QM_TRY(length, readInto(fd.get(), path, buffer.get(), size + 1));
        contents = FileContents(std::move(buffer), length);
    } else {
        // Here the limit is enforced again while reading, so a small file growing past maxBytes
        // ends as too large, not as changed.
        QM_TRY(auto bytes, readAllFromDescriptor(fd.get(), path, maxBytes, size));
        length = bytes.size();
        contents = FileContents(std::move(bytes));
    }
    // For a file of 2097152 bytes the buffer holds 2097153. If it grew, length reaches 2097153 and
    // differs from size; if it was cut short, length is smaller. The second test finds rewrites
    // that kept the length.
    if (length != size || !unchangedSince(fd.get(), opened)) return std::optional<FileContents>();
    return std::optional<FileContents>(std::move(contents));
}

}  // namespace

Result<FileContents> readFileContents(FileOperations& files, const std::string& path, std::uint64_t maxBytes) {
    // Only the one system instance is read by descriptor. Any other implementation answers through
    // its own readFile, without the check for changes or the retries.
    if (&files != &FileOperations::system()) {
        QM_TRY(auto bytes, files.readFile(path, maxBytes));
        return FileContents(std::move(bytes));
    }
    // Only a file that changed is tried again, each time from a fresh open; a failed open or read
    // is returned at once.
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        QM_TRY(auto contents, readStableContents(path, maxBytes));
        if (contents) return std::move(*contents);
    }
    return failure("The file \"" + path + "\" kept changing while it was read.", EAGAIN);
}

FileOperations& FileOperations::system() {
    static PosixFileOperations operations;
    return operations;
}

std::optional<FileInfo> FileOperations::fileInfo(const std::string& path) {
    // stat follows symbolic links, so this describes the target. Any failure gives nothing, be it
    // a missing file or a folder that may not be searched.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    FileInfo result;
    result.isRegularFile = S_ISREG(info.st_mode);
    result.isDirectory = S_ISDIR(info.st_mode);
    result.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds are added before the cast, so the fraction survives as far as Date
    // can hold it.
    result.modified = Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return result;
}

bool PosixFileOperations::exists(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link whose target is gone still exists here,
    // while isDirectory and isRegularFile follow it and answer false.
    return ::lstat(path.c_str(), &info) == 0;
}

bool PosixFileOperations::isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PosixFileOperations::isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// One pass without the comparison that readFileContents makes: a file being rewritten meanwhile is
// returned as it was read.
Result<std::string> PosixFileOperations::readFile(const std::string& path, std::uint64_t maxBytes) {
    std::size_t size = 0;
    QM_TRY(const auto fd, openRegularFile(path, maxBytes, size));
    return readAllFromDescriptor(fd.get(), path, maxBytes, size);
}

Status PosixFileOperations::writeFile(const std::string& path, const std::string& bytes) {
    // O_TRUNC empties an existing file at once, so a later error leaves it partly written;
    // writeFileAtomically therefore only writes to a temporary name. The mode applies to a newly
    // created file and is narrowed by the process's umask.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return errnoError("Cannot create", path, errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered, so the next round continues after those it
        // took.
        const ssize_t count = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errnoError("Cannot write", path, errno);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(fd.get()) != 0) return errnoError("Cannot write", path, errno);
    // Closed by hand because the destructor would drop the error; success is reported only after
    // both the sync and the close went well.
    if (fd.close() != 0) return errnoError("Cannot write", path, errno);
    return success();
}

Status PosixFileOperations::rename(const std::string& from, const std::string& to) {
    // An existing file at the target is replaced in one step. Both paths must lie on the same file
    // system, otherwise the call fails.
    if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("Cannot move", from, errno);
    return success();
}

Status PosixFileOperations::removeFile(const std::string& path) {
    // A file that is already gone counts as removed, so cleaning up twice does no harm.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("Cannot remove", path, errno);
    return success();
}

Status PosixFileOperations::createDirectories(const std::string& path) {
    if (path.empty()) return failure("Cannot create a folder without a name.", EINVAL);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return success();
        return errnoError("Cannot create the folder", path, EEXIST);
    }
    // Missing parents are made first. For /a/b/c with only /a present, the call for /a/b finds /a,
    // makes /a/b, and then c is made. An empty parent (a relative name) or one equal to the path
    // (the root) ends the recursion.
    const auto parent = parentPath(path);
    if (!parent.empty() && parent != path) {
        QM_TRY_STATUS(createDirectories(parent));
    }
    // Another process may create the folder between the stat and this call, so EEXIST is accepted;
    // the next test then refuses it if what appeared is not a folder.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return errnoError("Cannot create the folder", path, errno);
    if (!isDirectory(path)) return errnoError("Cannot create the folder", path, EEXIST);
    return success();
}

Status PosixFileOperations::syncDirectory(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errnoError("Cannot open the folder", path, errno);
    // EINVAL means that this file system cannot sync a folder, which is not treated as an error.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return errnoError("Cannot sync the folder", path, errno);
    return success();
}

Result<std::vector<std::string>> PosixFileOperations::listDirectory(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return errnoError("Cannot list the folder", path, errno);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Names come without their folder and in the order the system gives them, hidden ones
        // included; callers that need an order must sort.
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

Result<std::string> readAllFromDescriptor(int fd, const std::string& path, std::uint64_t maxBytes, std::size_t expectedSize) {
    std::string bytes;
    // The expected size only saves reallocations. Reading goes on to the real end of the file,
    // whatever size was reported.
    bytes.reserve(expectedSize);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errnoError("Cannot read", path, errno);
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        // Checked after each block, so at most one block of 65536 bytes beyond the limit is held
        // before giving up.
        if (bytes.size() > maxBytes) return failure("The file \"" + path + "\" is too large.", EFBIG);
    }
    return bytes;
}

Status writeFileAtomically(FileOperations& files, const std::string& path, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto folder = parentPath(path);
    // The temporary file sits in the target's folder so that the rename stays within one file
    // system. Process number, counter and random number keep parallel writers apart: /d/s.json may
    // become /d/.s.json.812.0.4711.tmp.
    const auto temporary = joinPath(folder, "." + lastPathComponent(path) + "." + std::to_string(::getpid()) + "." +
                                                std::to_string(counter++) + "." + std::to_string(random() % 100000) + ".tmp");
    if (auto status = files.writeFile(temporary, bytes); !status) {
        (void)files.removeFile(temporary);
        return status;
    }
    // The rename comes only after a complete write, so a reader of the path finds either the old
    // contents or the new, never a part.
    if (auto status = files.rename(temporary, path); !status) {
        (void)files.removeFile(temporary);
        return status;
    }
    // The rename is durable only once the folder entry is on disk; the data is already complete.
    (void)files.syncDirectory(folder.empty() ? "." : folder);
    return success();
}

bool fileHoldsExactly(FileOperations& files, const std::string& path, std::string_view bytes) {
    if (&files != &FileOperations::system()) {
        // The wanted length serves as the limit, since a longer file cannot match; a failed read
        // counts as not equal.
        auto current = files.readFile(path, bytes.size());
        return current && *current == bytes;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return false;
    struct stat info {};
    // A differing size settles the question without reading any contents.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != bytes.size()) return false;
    std::string block(64 * 1024, '\0');
    std::size_t offset = 0;
    for (;;) {
        const ssize_t count = ::read(fd.get(), block.data(), block.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return offset == bytes.size();
        const auto length = static_cast<std::size_t>(count);
        // The length test comes first: if the file grew since fstat, memcmp would otherwise run
        // past the end of bytes. It also keeps offset at or below the size, so the subtraction
        // cannot wrap.
        if (length > bytes.size() - offset || std::memcmp(block.data(), bytes.data() + offset, length) != 0) return false;
        offset += length;
    }
}

std::string parentPath(const std::string& path) {
    auto end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    // Starting before any trailing slashes, /a/b/ gives /a, /a gives / and a gives an empty
    // string. The root is its own parent. For an empty path end - 1 wraps to the largest value,
    // and the search finds nothing.
    const auto slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastPathComponent(const std::string& path) {
    auto end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const auto slash = path.rfind('/', end - 1);
    // /a/b/ gives b and a plain name gives itself, while the root gives an empty string.
    return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // An empty folder means a relative name; adding a slash here would turn it into a path from
    // the root.
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string pathExtension(const std::string& name) {
    const auto base = lastPathComponent(name);
    const auto dot = base.rfind('.');
    // A leading dot marks a hidden file, not an extension: .profile has none, and neither has a
    // name ending in a dot, while a.tar.gz has gz.
    if (dot == std::string::npos || dot == 0) return "";
    return base.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& name) {
    const auto extension = pathExtension(name);
    if (extension.empty()) return name;
    // The extra 1 is the dot: a.tar.gz has 8 characters, less 2 and 1 leaves a.tar. Folders in
    // front are kept, so d/a.txt becomes d/a.
    return name.substr(0, name.size() - extension.size() - 1);
}

}  // namespace quenmar
