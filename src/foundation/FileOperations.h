#pragma once
// File-system primitives behind a seam, so that tests can make any step fail
// (tests run as root, where permissions cannot make a write fail).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Scheduler.h"

namespace quenmar {

struct FileInfo {
    bool isRegularFile = false;
    bool isDirectory = false;
    std::uint64_t size = 0;
    Date modified;
};

class FileOperations {
public:
    virtual ~FileOperations() = default;

    virtual bool exists(const std::string& path) = 0;  // without following a final symbolic link
    virtual bool isDirectory(const std::string& path) = 0;
    virtual bool isRegularFile(const std::string& path) = 0;
    // Reads the whole file; fails when it is larger than maxBytes or not a regular file (a device, a pipe).
    virtual Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX) = 0;
    // Creates or truncates the file, writes all bytes and flushes them to the disk.
    virtual Status writeFile(const std::string& path, const std::string& bytes) = 0;
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    virtual Status removeFile(const std::string& path) = 0;
    // Creates the folder and any missing parents; an existing folder is fine, anything else there is an error.
    virtual Status createDirectories(const std::string& path) = 0;
    virtual Status syncDirectory(const std::string& path) = 0;
    virtual Result<std::vector<std::string>> listDirectory(const std::string& path) = 0;
    // Type, size and modification date, following links; nothing when nothing is there.
    virtual std::optional<FileInfo> fileInfo(const std::string& path);

    // The real file system.
    static FileOperations& system();
};

class PosixFileOperations : public FileOperations {
public:
    bool exists(const std::string& path) override;
    bool isDirectory(const std::string& path) override;
    bool isRegularFile(const std::string& path) override;
    Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX) override;
    Status writeFile(const std::string& path, const std::string& bytes) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status removeFile(const std::string& path) override;
    Status createDirectories(const std::string& path) override;
    Status syncDirectory(const std::string& path) override;
    Result<std::vector<std::string>> listDirectory(const std::string& path) override;
};

// A file's bytes, in memory of this process: another program may shrink or rewrite the file at any time,
// which a mapping of it would turn into a crash.
class FileContents {
public:
    explicit FileContents(std::string bytes = {}) : owned_(std::move(bytes)) {}
    FileContents(std::unique_ptr<char[]> buffer, std::size_t size) : large_(std::move(buffer)), largeSize_(size) {}

    std::string_view bytes() const { return large_ ? std::string_view(large_.get(), largeSize_) : owned_; }
    bool empty() const { return bytes().empty(); }

private:
    std::string owned_;
    // Large files: a buffer whose pages are prepared in one call instead of zero-filled a page at a time.
    std::unique_ptr<char[]> large_;
    std::size_t largeSize_ = 0;
};

// Reads the whole file as readFile does, a large file into a buffer prepared in one call. A file that
// changes while it is read is read again; one that keeps changing fails with code EAGAIN.
Result<FileContents> readFileContents(FileOperations& files, const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

// Reads an open file to its end; fails with code EFBIG once more than maxBytes arrive.
Result<std::string> readAllFromDescriptor(int fd, const std::string& path, std::uint64_t maxBytes, std::size_t expectedSize = 0);

// Writes through a temporary file in the same folder that replaces the target only once it is
// complete and on disk: readers see the old bytes or the new ones, never a mix.
Status writeFileAtomically(FileOperations& files, const std::string& path, const std::string& bytes);

// Whether the file holds exactly these bytes; one that cannot be read does not. Files of the real file
// system are compared a block at a time, without reading them into memory.
bool fileHoldsExactly(FileOperations& files, const std::string& path, std::string_view bytes);

// Path helpers on plain "/"-separated text.
std::string parentPath(const std::string& path);
std::string lastPathComponent(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);
// The name without its last extension ("items.json" -> "items").
std::string deletingPathExtension(const std::string& name);
std::string pathExtension(const std::string& name);

}  // namespace quenmar
