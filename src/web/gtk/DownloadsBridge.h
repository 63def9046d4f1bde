#pragma once
// Hands every download of the browser's network sessions to the downloads model.
#include <webkit/webkit.h>

namespace quenmar {

// Follows the downloads of every network session made from now on (and those made before).
void startFollowingDownloads();

}  // namespace quenmar
