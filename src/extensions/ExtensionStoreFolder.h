#pragma once
// File work inside the extension store folder, run on the file worker: removing a package folder, the
// private staging folder of a downloaded package, and the sweep of what an interrupted run left behind.
#include <set>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

// Removes a file or a whole folder without following symbolic links; a missing item is fine.
Status removeItemRecursively(const std::string& path);
// Creates a new folder readable only by the user (mode 0700); fails when something is already there.
Status createPrivateFolder(const std::string& path);
// Writes a file readable only by the user (mode 0600), flushed to disk.
Status writePrivateFile(const std::string& path, const std::string& bytes);

// Prefixes of transient entries in the store folder.
inline constexpr const char* kRemovedPrefix = ".removed-";
inline constexpr const char* kStagingPrefix = ".store-";
// Prefix of the work folder of a preparation, inside the package folder it prepares.
inline constexpr const char* kRuntimeWorkFolderPrefix = ".runtime-";

// Removes package folders that no record names (an installation that never finished) unless
// keepUnlistedPackages (the list of records was set aside: the folders stay for the person), removal and
// staging folders, preparation work folders inside package folders, and temporary files of an
// interrupted write of the records.
void sweepStoreFolder(const std::string& folder, const std::set<std::string>& recordIds, bool keepUnlistedPackages = false);

}  // namespace quenmar
