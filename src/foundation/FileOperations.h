#pragma once
// File-system primitives behind a seam, so that tests can make any step fail
// (tests run as root, where permissions cannot make a write fail).
#include <cstdint>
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

// A file's bytes: read into memory, or for a large file mapped read-only (stores are replaced by
// renaming a new file over them, never rewritten in place, so mapped bytes stay as they were read).
class FileContents {
public:
    explicit FileContents(std::string bytes = {}) : owned_(std::move(bytes)) {}
    FileContents(FileContents&& other) noexcept;
    FileContents& operator=(FileContents&& other) noexcept;
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;
    ~FileContents();

    std::string_view bytes() const { return mapping_ ? std::string_view(static_cast<const char*>(mapping_), mappedSize_) : owned_; }
    bool empty() const { return bytes().empty(); }

private:
    friend Result<FileContents> readFileContents(FileOperations& files, const std::string& path, std::uint64_t maxBytes);
    void unmap();

    std::string owned_;
    void* mapping_ = nullptr;
    std::size_t mappedSize_ = 0;
};

// Reads the whole file as readFile does; a large file of the real file system is mapped, which spares
// copying it and touching its memory a page at a time.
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
