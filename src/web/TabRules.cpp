/*
 * Chooses a tab's address and title by trying sources in a fixed order and taking the first usable
 * one. The title of a failed load is derived from the address chosen by `tabURL`, so both speak of
 * the same navigation.
 */
#include "web/TabRules.h"

#include "foundation/Localization.h"
#include "foundation/Url.h"

namespace quenmar {
namespace {

// The host, or else the last path component.
std::optional<std::string> hostOrLastComponent(const std::string& url) {
    auto parsed = Url::parse(url);
    // An address that cannot be parsed gives nothing, which lets `tabTitle` go on to its next
    // source.
    if (!parsed) return std::nullopt;
    if (!parsed->host().empty()) return parsed->host();
    return parsed->lastPathComponent();
}

}  // namespace

std::optional<std::string> tabURL(const TabFacts& facts) {
    if (facts.pendingURL) return facts.pendingURL;
    if (facts.failedNavigationURL) return facts.failedNavigationURL;
    if (facts.webViewURL) return facts.webViewURL;
    if (!facts.address.empty()) {
        if (auto parsed = Url::parse(facts.address)) return parsed->str();
    }
    return std::nullopt;
}

std::string tabTitle(const TabFacts& facts) {
    if (facts.isUnloaded && facts.restoredTitle && !facts.restoredTitle->empty()) return *facts.restoredTitle;
    if (facts.hasLoadError) {
        if (auto url = tabURL(facts)) {
            if (auto name = hostOrLastComponent(*url)) return *name;
        }
    }
    if (facts.pageTitle && !facts.pageTitle->empty()) return *facts.pageTitle;
    // The restored title serves only until the view has a page; after that an untitled page is
    // named by its own URL.
    if (!facts.webViewURL && facts.restoredTitle && !facts.restoredTitle->empty()) return *facts.restoredTitle;
    if (facts.webViewURL) {
        if (auto name = hostOrLastComponent(*facts.webViewURL)) return *name;
    } else if (auto parsed = Url::parse(facts.address); parsed && !parsed->host().empty()) {
        return parsed->host();
    }
    return facts.isPrivate ? QM_TR("New Private Tab", "Workspace interface") : QM_TR("New Tab", "Workspace interface");
}

// Unlike `tabURL`, this ignores a pending URL, so the address text does not change until the
// navigation fails or the view reports its URL.
std::optional<std::string> updatedTabAddress(const TabFacts& facts) {
    if (facts.isUnloaded) return std::nullopt;
    if (facts.failedNavigationURL) return facts.failedNavigationURL;
    return facts.webViewURL;
}

}  // namespace quenmar
