#include "extensions/engine/ExtensionResourceAccess.h"

#include <glib.h>

#include "extensions/RuntimeManifest.h"
#include "extensions/engine/ExtensionResourceStore.h"

namespace quenmar {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Nobody known asks (a restored tab, a window of unknown origin): only what every site may have.
bool sharedWithAnySite(const nlohmann::json& manifest, const std::string& packagePath) {
    return isWebAccessibleResource(manifest, packagePath, std::string("http://unknown.invalid/")) &&
           isWebAccessibleResource(manifest, packagePath, std::string("https://unknown.invalid/"));
}

// A regular expression of WebKit's content rule subset matching the escaped characters as a URL has them.
std::string escapedForRule(const std::string& text) {
    char* escaped = g_uri_escape_string(text.c_str(), "/!$&'()+,;=:@~", FALSE);
    std::string out;
    for (const char* c = escaped; *c; ++c) {
        if (std::string("\\^$.|?+()[]{}").find(*c) != std::string::npos) out += '\\';
        out += *c;
    }
    g_free(escaped);
    return out;
}

}  // namespace

ExtensionResourceAccess decideExtensionResourceAccess(const nlohmann::json& manifest, const std::string& baseURL, const ExtensionResourceAsk& ask) {
    // A window not yet shown asks for its opener.
    const std::string requester = ask.viewURL.empty() ? ask.openerURL.value_or("") : ask.viewURL;
    const bool ownView = startsWith(requester, baseURL) && !ask.sharedWith;
    const std::string site = ask.sharedWith ? *ask.sharedWith : requester;
    if (ask.document) {
        if (ask.openedByExtension || ownView) return ExtensionResourceAccess::own;
        const bool shared = site.empty() ? sharedWithAnySite(manifest, ask.packagePath) : isWebAccessibleResource(manifest, ask.packagePath, site);
        return shared ? ExtensionResourceAccess::shared : ExtensionResourceAccess::refused;
    }
    if (isWebAccessibleResource(manifest, ask.packagePath, site)) return ExtensionResourceAccess::shared;
    if (ask.guarded) return ExtensionResourceAccess::own;
    return ask.guardPending ? ExtensionResourceAccess::wait : ExtensionResourceAccess::refused;
}

std::string extensionResourceRules(const nlohmann::json& manifest, const std::string& baseURL) {
    const auto origin = "^" + escapedForRule(baseURL);
    // Documents are decided by the scheme handler; every other load of another origin's frame is blocked.
    const nlohmann::json loads = {"image", "style-sheet", "script", "font", "raw", "svg-document", "media", "ping", "fetch", "websocket", "other"};
    auto rules = nlohmann::json::array();
    rules.push_back({{"trigger", {{"url-filter", origin}, {"url-filter-is-case-sensitive", true}, {"resource-type", loads},
                                  {"unless-frame-url", {origin}}}},
                     {"action", {{"type", "block"}}}});
    // What the manifest shares passes; which sites it is shared with, the handler decides. A wildcard
    // never reaches into the query, so no address of another file passes as a shared one.
    for (const auto& name : BrowserExtensionCompatibility::webAccessibleNames(manifest)) {
        auto path = name;
        path.erase(0, path.find_first_not_of('/'));
        std::string pattern;
        std::size_t start = 0;
        for (auto star = path.find('*'); ; star = path.find('*', start)) {
            pattern += escapedForRule(path.substr(start, star == std::string::npos ? std::string::npos : star - start));
            if (star == std::string::npos) break;
            pattern += "[^?#]*";
            start = star + 1;
        }
        rules.push_back({{"trigger", {{"url-filter", origin + pattern + "([?#].*)?$"}, {"url-filter-is-case-sensitive", true}}},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    }
    return rules.dump();
}

}  // namespace quenmar
