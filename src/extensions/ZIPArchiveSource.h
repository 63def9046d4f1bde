#pragma once
// Random access to an archive's bytes: either held in memory or read by position from an open file, so
// that a large archive on disk is never held whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

class ZIPArchiveSource {
public:
    virtual ~ZIPArchiveSource() = default;

    virtual std::size_t size() const = 0;
    // Copies the bytes at [offset, offset + length) to out; false when they cannot be read (a file that
    // shrank or failed). Safe to call from several threads at once.
    virtual bool read(std::size_t offset, std::size_t length, char* out) const = 0;
    // All bytes at once when they are already in memory, else null.
    virtual const char* contiguous() const { return nullptr; }

    static std::shared_ptr<const ZIPArchiveSource> ofBytes(std::shared_ptr<const std::string> bytes);
    // Fails when the file cannot be opened or is larger than maxBytes.
    static Result<std::shared_ptr<const ZIPArchiveSource>> ofFile(const std::string& path, std::uint64_t maxBytes);
};

}  // namespace quenmar
