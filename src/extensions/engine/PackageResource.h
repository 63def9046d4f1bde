#pragma once
// Reads files of a prepared package, whether a folder or a ZIP archive, by their paths inside the package.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

class PackageResources {
public:
    static Result<PackageResources> open(const std::string& packagePath);
    // Nothing when the package has no such file; an error when it cannot be read or the path leaves the package.
    Result<std::optional<std::string>> read(const std::string& relativePath, std::uint64_t limit) const;

    // What changes when the file does, without reading it: where it is read from, its size and modification
    // time in nanoseconds (an archive's own, for a file inside it). Nothing when it cannot be looked at.
    struct Identity {
        std::string file;
        std::uint64_t size = 0;
        std::int64_t modified = 0;
    };
    std::optional<Identity> identity(const std::string& relativePath) const;

private:
    struct Archive;
    std::string root_;
    std::shared_ptr<const Archive> archive_;
};

}  // namespace quenmar
