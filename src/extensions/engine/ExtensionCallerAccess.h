#pragma once
// Who calls the extension API and whether it may: decided from what the engine itself knows (which of its
// message handlers the call reached, the view it came from and that view's real address), never from what
// the message says of itself. The engine's handlers live only in the extension's own script worlds: the
// relay world of its documents and its content-script world in tabs; a page's main world has neither.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "extensions/engine/ExtensionApi.h"
#include "foundation/Result.h"

namespace quenmar {

struct ExtensionCallerFacts {
    enum class World { content, page };
    World world = World::page;           // whose handler the message reached
    bool background = false;             // the extension's background view
    std::optional<std::int64_t> tabId;   // the view is a browser tab
    bool isPrivate = false;
    std::string viewURL;                 // the address of the document the view shows, as the engine knows it
    std::string documentURL;             // the calling document's address as its world reports it
};

// The caller's surface, or the refusal to send back. `hostAccess` tells whether the extension may touch a
// page's address now; `privateAccess` whether it may run in private tabs.
Result<ExtensionCaller::Surface> decideExtensionCaller(const std::string& baseURL, const ExtensionCallerFacts& facts, bool privateAccess,
                                                       const std::function<bool(const std::string&)>& hostAccess);

}  // namespace quenmar
