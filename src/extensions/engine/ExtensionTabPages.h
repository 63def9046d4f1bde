#pragma once
// What the engine knows of the extension pages in each tab, for the scheme handler. A tab
// holds an extension's page as its own only when the extension opened it there (a ticket given when it
// asks the browser to load the address) or navigated there from a page it holds as its own; the address a
// tab merely shows (brought back from the session, reopened, or refused and shown as an error) proves
// nothing. Tabs are told apart by an opaque key (their web view).
#include <map>
#include <optional>
#include <string>

#include "extensions/engine/ExtensionResourceAccess.h"

namespace quenmar {

class ExtensionTabPages {
public:
    // The extension (or the browser on its behalf) is about to load the address into the tab.
    void expectOwnLoad(const void* tab, const std::string& url);
    // Fills who asks for the address in the tab; a document request uses up the tab's ticket for it.
    void describeAsker(const void* tab, ExtensionResourceAsk& ask);
    // The scheme handler's decision for a document of the tab.
    void decided(const void* tab, const std::string& url, ExtensionResourceAccess access);
    // The tab shows a new document (its main frame committed).
    void committed(const void* tab, const std::string& url);
    void forget(const void* tab);
    // The address of the document the tab shows; nothing before its first commit was seen.
    std::optional<std::string> shownURL(const void* tab) const;

private:
    struct Tab {
        std::string committed;
        std::optional<std::string> ticket;
        std::map<std::string, ExtensionResourceAccess> decisions;  // document address (no fragment) -> access
    };
    std::map<const void*, Tab> tabs_;
};

}  // namespace quenmar
