/*
 * Backs the two factories with one source that shares an in-memory string and one that owns a file
 * descriptor. Both fix their size at construction and check each read against it before touching
 * the bytes. Reads change no member and use no shared file position, so concurrent ones do not
 * disturb each other.
 */
#include "extensions/ZIPArchiveSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenmar {
namespace {

class BytesSource final : public ZIPArchiveSource {
public:
    explicit BytesSource(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    std::size_t size() const override { return bytes_->size(); }
    bool read(std::size_t offset, std::size_t length, char* out) const override {
        // Subtracting after the first test avoids a sum that could wrap: with 10 bytes, offset 8
        // and length 3 fail because 3 > 2, while offset 10 with length 0 passes.
        if (offset > bytes_->size() || length > bytes_->size() - offset) return false;
        if (length != 0) std::memcpy(out, bytes_->data() + offset, length);
        return true;
    }
    const char* contiguous() const override { return bytes_->data(); }

private:
    std::shared_ptr<const std::string> bytes_;
};

class FileSource final : public ZIPArchiveSource {
public:
    // Takes over the descriptor, which the destructor closes; copying is deleted because a second
    // owner would close it again.
    FileSource(int fd, std::size_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t size() const override { return size_; }
    bool read(std::size_t offset, std::size_t length, char* out) const override {
        if (offset > size_ || length > size_ - offset) return false;
        while (length > 0) {
            // pread may return fewer bytes than asked, so the loop advances until length is 0.
            const ssize_t count = ::pread(fd_, out, length, static_cast<off_t>(offset));
            if (count < 0 && errno == EINTR) continue;
            // Zero means the file now ends before the size recorded at opening.
            if (count <= 0) return false;
            out += count;
            offset += static_cast<std::size_t>(count);
            length -= static_cast<std::size_t>(count);
        }
        return true;
    }

private:
    int fd_;
    std::size_t size_;
};

}  // namespace

std::shared_ptr<const ZIPArchiveSource> ZIPArchiveSource::ofBytes(std::shared_ptr<const std::string> bytes) {
    // A null pointer becomes an empty string, so BytesSource can dereference without checking.
    if (!bytes) bytes = std::make_shared<const std::string>();
    return std::make_shared<const BytesSource>(std::move(bytes));
}

Result<std::shared_ptr<const ZIPArchiveSource>> ZIPArchiveSource::ofFile(const std::string& path, std::uint64_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return failure("Cannot open \"" + path + "\": " + std::strerror(error), error);
    }
    struct stat info {};
    const bool opened = ::fstat(fd, &info) == 0;
    if (!opened || S_ISDIR(info.st_mode)) {
        // A read-only open succeeds on a directory, so EISDIR is supplied by hand; otherwise errno
        // is saved before close can change it.
        const int error = opened ? EISDIR : errno;
        ::close(fd);
        return failure("Cannot read \"" + path + "\": " + std::strerror(error), error);
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return failure("The file \"" + path + "\" is too large.", EFBIG);
    }
    return std::shared_ptr<const ZIPArchiveSource>(std::make_shared<const FileSource>(fd, static_cast<std::size_t>(info.st_size)));
}

}  // namespace quenmar
