#pragma once
// Copies an extension the user chose on disk (an unpacked folder, a ZIP or a CRX file) into the package
// folder made for it, after checking it against fixed limits. Symbolic links are never followed.
#include <cstdint>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

class FileOperations;

inline constexpr const char* kImportedFolderName = "resources";
inline constexpr const char* kImportedArchiveName = "extension.zip";

struct LocalImportLimits {
    std::uint64_t folderBytes = 268'435'456;
    std::uint64_t folderEntries = 20'000;
    std::uint64_t archiveBytes = 134'217'728;
};

// Returns "resources" or "extension.zip". Stops at the first refusal and leaves what it made in the
// destination for the caller to remove.
Result<std::string> importLocalExtension(const std::string& itemPath, const std::string& destinationFolder,
                                         const LocalImportLimits& limits = LocalImportLimits());
// The same, writing the archive through the given file operations.
Result<std::string> importLocalExtension(const std::string& itemPath, const std::string& destinationFolder, FileOperations& files,
                                         const LocalImportLimits& limits = LocalImportLimits());

}  // namespace quenmar
