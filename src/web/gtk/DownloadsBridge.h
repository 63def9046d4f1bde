#pragma once
// Hands every download of the browser's network sessions to the downloads model.
#include <webkit/webkit.h>

#include <string>

namespace quenmar {

// Follows the downloads of every network session made from now on (and those made before).
void startFollowingDownloads();

// The web view whose page started the running download of that record; null when none (or it finished).
WebKitWebView* webViewOfDownload(const std::string& recordID);

}  // namespace quenmar
