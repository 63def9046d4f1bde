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

private:
    struct Archive;
    std::string root_;
    std::shared_ptr<const Archive> archive_;
};

}  // namespace quenmar
