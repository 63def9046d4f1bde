#pragma once
// File work around the shipped password-manager package: reading and verifying the signed package, and
// telling whether an installed copy is missing, damaged or intact. Plain file work: run it on the file worker.
#include <cstdint>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

inline constexpr std::uint64_t kBundledPasswordsSizeLimit = 134217728;  // 128 MiB, inclusive
inline constexpr const char* kRepairStagingPrefix = ".bundled-repair-";

// The invalid-package text, localised.
std::string invalidBundledPackageText();

// The ZIP archive inside the shipped CRX package at `path`, which must be a regular file (not a symbolic
// link) of at most the size limit, signed by the key of `identifier`.
Result<std::string> readBundledPasswordsPackage(const std::string& path, const std::string& identifier);

// Whether nothing is at `path` (a dangling symbolic link counts as something). Fails when the parent
// exists but is not a folder.
Result<bool> isPackageMissing(const std::string& path);

enum class InstalledPackageState { missing, damaged, intact };
// Missing, or present but unreadable as an extension package (a truncated archive, a stray folder).
Result<InstalledPackageState> installedPackageState(const std::string& path);

}  // namespace quenmar
