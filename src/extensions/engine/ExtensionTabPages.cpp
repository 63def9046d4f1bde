#include "extensions/engine/ExtensionTabPages.h"

namespace quenmar {
namespace {

std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

bool isExtensionAddress(const std::string& url) { return url.rfind("webkit-extension:", 0) == 0; }

}  // namespace

void ExtensionTabPages::expectOwnLoad(const void* tab, const std::string& url) { tabs_[tab].ticket = withoutFragment(url); }

void ExtensionTabPages::describeAsker(const void* tab, ExtensionResourceAsk& ask) {
    auto& known = tabs_[tab];
    ask.viewURL.clear();
    // A blank page (a tab not loaded yet, an unloaded one) is nobody.
    if (!known.committed.empty() && known.committed.rfind("about:", 0) != 0) {
        // An extension page speaks for its extension only when the tab holds it as the extension's own.
        const auto decision = known.decisions.find(withoutFragment(known.committed));
        const bool own = decision != known.decisions.end() && decision->second == ExtensionResourceAccess::own;
        if (!isExtensionAddress(known.committed) || own) ask.viewURL = known.committed;
    }
    ask.openedByExtension = false;
    if (ask.document && known.ticket && *known.ticket == withoutFragment(ask.requestURL)) {
        ask.openedByExtension = true;
        known.ticket.reset();
    }
}

void ExtensionTabPages::decided(const void* tab, const std::string& url, ExtensionResourceAccess access) {
    tabs_[tab].decisions[withoutFragment(url)] = access;
}

void ExtensionTabPages::committed(const void* tab, const std::string& url) {
    auto& known = tabs_[tab];
    known.committed = url;
    // Only the shown document's decision still counts; its frames decide again.
    const auto kept = known.decisions.find(withoutFragment(url));
    std::optional<ExtensionResourceAccess> access;
    if (kept != known.decisions.end()) access = kept->second;
    known.decisions.clear();
    if (access) known.decisions[withoutFragment(url)] = *access;
}

void ExtensionTabPages::forget(const void* tab) { tabs_.erase(tab); }

std::optional<std::string> ExtensionTabPages::shownURL(const void* tab) const {
    const auto known = tabs_.find(tab);
    if (known == tabs_.end() || known->second.committed.empty()) return std::nullopt;
    return known->second.committed;
}

}  // namespace quenmar
