#pragma once
// Follows the resource loads of a tab's web view (the main document and every subresource the view
// reports) and tells each step of each request as webRequest sees it. What the view reports is all there
// is: the request headers the page's process set (not the cookies or credentials the network adds), the
// response headers, the end or the failure. Nothing here can hold or change a request.
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>

#include "extensions/engine/api/WebRequestEvents.h"

namespace quenmar {

struct TabRequestReporting {
    std::function<bool()> listening;  // skips the work while nobody listens
    std::function<void(const WebRequestObservation&)> report;
};

// Lasts as long as the view; the reporting functions must stay callable that long (check what they use).
void observeTabRequests(WebKitWebView* view, std::int64_t tabId, bool isPrivate, TabRequestReporting reporting);

}  // namespace quenmar
