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

// Removes package folders that no record names (an installation that never finished), removal and
// staging folders, and temporary files of an interrupted write of the records.
void sweepStoreFolder(const std::string& folder, const std::set<std::string>& recordIds);

}  // namespace quenmar
