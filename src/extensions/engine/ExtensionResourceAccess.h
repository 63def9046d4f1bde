#pragma once
// Who may read which file of an extension. A file the manifest shares with web pages is open to the sites
// its "matches" name; the rest is for the extension's own documents. WebKit tells the scheme handler only
// the asking view, so subresource requests of the extension's frames are told apart from a site's by a
// content rule in every view the extension runs in: it blocks what frames of other origins ask for
// unless it is shared, so a non-document request that reaches the handler in such a view came from one
// of the extension's own frames. Documents (frames and windows) bypass the rule and are decided here by
// the page that asks: an address the view merely holds (a tab brought back from the session, a refused
// address shown as an error) is no proof that the extension opened it, so such a load is judged as a
// site's would be.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quenmar {

struct ExtensionResourceAsk {
    std::string packagePath;
    std::string requestURL;                 // the whole address asked for
    bool document = false;                  // a frame or window navigates to it
    // The page that asks: for a tab the document it shows as a site or as the extension's own page, "" when
    // it shows none yet (or an extension page that is not its own); "" for a window not yet shown.
    std::string viewURL;
    bool openedByExtension = false;         // the extension itself loads exactly this address into the view
    std::optional<std::string> openerURL;   // for a window not yet shown: the page that opened it
    std::optional<std::string> sharedWith;  // the view's page was opened as shared for this site
    bool guarded = false;                   // the extension's content rule stands before the view's requests
    bool guardPending = false;              // the rule is on its way to the view
};

enum class ExtensionResourceAccess {
    refused,
    shared,  // web-accessible for the asking site
    own,     // the extension's own document asks
    wait,    // ask again once the view's content rule is in place
};

ExtensionResourceAccess decideExtensionResourceAccess(const nlohmann::json& manifest, const std::string& baseURL, const ExtensionResourceAsk& ask);

// The content rule list (WebKit content blocker JSON) of one extension.
std::string extensionResourceRules(const nlohmann::json& manifest, const std::string& baseURL);

}  // namespace quenmar
