#pragma once
// A generated app shows only its own site: addresses handed to it go to the browser. A running browser
// is reached on the session bus under the bundle identifier; otherwise an installed browser bundle is
// started with the address.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Url.h"

namespace quenmar {

// Browser bundles that may be started, best first: "Quenmar.app" (any letter case) in the usual
// application folders, never the running app's own bundle.
std::vector<std::string> browserBundleCandidates(const std::string& ownBundle);

// Hands the address to the browser and shows the specified alert when there is none or it fails.
void openInBrowser(const Url& url);

}  // namespace quenmar
