#include "extensions/engine/ExtensionCallerAccess.h"

namespace quenmar {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

constexpr const char* kRefusal = "The extension cannot access this page.";

}  // namespace

Result<ExtensionCaller::Surface> decideExtensionCaller(const std::string& baseURL, const ExtensionCallerFacts& facts, bool privateAccess,
                                                       const std::function<bool(const std::string&)>& hostAccess) {
    using Surface = ExtensionCaller::Surface;
    if (facts.world == ExtensionCallerFacts::World::content) {
        // A content script speaks only for a site's tab the extension may touch, judged by the tab's real
        // address: the one the script reports could be anything.
        if (!facts.tabId || facts.viewURL.empty() || startsWith(facts.viewURL, baseURL) || startsWith(facts.documentURL, baseURL))
            return failure(kRefusal);
        if (!hostAccess || !hostAccess(facts.viewURL)) return failure(kRefusal);
        if (facts.isPrivate && !privateAccess) return failure(kRefusal);
        return Surface::ContentScript;
    }
    // The relay world is made only in the extension's own documents, wherever they are shown (a site may
    // frame or open a page the extension shares with it).
    if (!startsWith(facts.documentURL, baseURL)) return failure(kRefusal);
    return facts.background ? Surface::Background : Surface::ExtensionPage;
}

}  // namespace quenmar
