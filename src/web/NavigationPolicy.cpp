/*
 * Decides what happens to navigations, responses and new windows, from facts the caller has
 * gathered. decideNavigationAction is a chain of checks in which the first match wins, so their
 * order is part of the rules. The functions only return decisions and texts; carrying them out,
 * such as loading a rewritten address or asking the user, is left to the caller. The remaining
 * helpers judge single values, such as ports, response headers and website data names.
 */
#include "web/NavigationPolicy.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "base/BrowserAddress.h"
#include "foundation/Localization.h"
#include "foundation/Url.h"
#include "web/WebTexts.h"

namespace quenmar {
namespace {
std::string lower(std::string text) {
    // The unsigned char parameter is needed because std::tolower is undefined for negative values
    // other than EOF, which bytes beyond ASCII can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}  // namespace

bool isTabScheme(const std::string& scheme) {
    // "webkit-extension": extension pages, served by the extension engine.
    static const char* schemes[] = {"http", "https", "file", "about", "data", "blob", "javascript", "webkit-extension"};
    return std::any_of(std::begin(schemes), std::end(schemes), [&](const char* s) { return scheme == s; });
}

bool isRestrictedPort(const std::string& scheme, int port) {
    if (scheme != "http" && scheme != "https") return false;
    // Keep this list in ascending order; the binary search below misses entries otherwise.
    static const int ports[] = {1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,
                                43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,
                                115,  117,  119,  123,  135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,
                                514,  515,  526,  530,  531,  532,  540,  548,  554,  556,  563,  587,  601,  636,  989,
                                990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000, 6566, 6665,
                                6666, 6667, 6668, 6669, 6679, 6697, 10080};
    return std::binary_search(std::begin(ports), std::end(ports), port);
}

NavigationActionDecision decideNavigationAction(const NavigationActionFacts& facts) {
    NavigationActionDecision decision;
    if (!facts.url) {
        decision.kind = NavigationActionKind::cancel;
        return decision;
    }
    auto parsed = Url::parse(*facts.url);
    // An address that doesn't parse is still judged by the text before its first colon, in lower
    // case, so an unparsable "DATA:" address counts as "data".
    std::string scheme = parsed ? parsed->scheme() : lower(std::string(facts.url->substr(0, facts.url->find(':'))));
    // Without a colon the line above would take the whole text as the scheme, so "about" alone
    // would pass as a tab scheme. Cleared, it goes the external application way.
    if (facts.url->find(':') == std::string::npos) scheme.clear();
    if (!isTabScheme(scheme)) {
        decision.kind = NavigationActionKind::externalApplication;
        return decision;
    }
    // A web address opened from an extension page in the main frame is cancelled here once it has
    // been offered outside the extension, so it doesn't also replace the extension page.
    if (facts.targetsMainFrame && (scheme == "http" || scheme == "https") && facts.currentPageIsExtension &&
        facts.offeredOutsideExtension) {
        decision.kind = NavigationActionKind::cancel;
        return decision;
    }
    // Checked before rewriting, downloads and link opening, so a restricted port in the main frame
    // is reported whatever the click asked for. Frames within a page skip this check.
    if (facts.targetsMainFrame && parsed && isRestrictedPort(scheme, parsed->port())) {
        decision.kind = NavigationActionKind::restrictedPort;
        return decision;
    }
    if (facts.targetsMainFrame) {
        // The rewrite also comes before the download and new tab checks: the decision carries only
        // the new address, not the download or click that led to it.
        if (auto rewritten = parsed ? browser_address::loopbackURL(*parsed) : std::nullopt) {
            decision.kind = NavigationActionKind::loopbackRewrite;
            decision.rewrittenURL = rewritten->str();
            return decision;
        }
    }
    if (facts.shouldDownload) {
        decision.kind = NavigationActionKind::download;
        return decision;
    }
    if (facts.linkActivated && facts.targetsMainFrame && (facts.middleButton || facts.commandModifier)) {
        decision.kind = NavigationActionKind::openLink;
        // A middle click asks for a background tab first, with a new page also permitted; the
        // command modifier alone asks only for the new page.
        decision.tryBackgroundTab = facts.middleButton;
        decision.tryNewPage = true;
        return decision;
    }
    decision.kind = NavigationActionKind::allow;
    return decision;
}

bool responseIsDownload(bool canShowMimeType, const std::string& contentDisposition) {
    // Content that can't be shown is downloaded whatever its header says.
    if (!canShowMimeType) return true;
    auto start = contentDisposition.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    auto trimmed = lower(contentDisposition.substr(start));
    // Only the start of the header is compared, after leading blanks and letter case are dropped:
    // " Attachment; filename=a.pdf" is a download, "inline; filename=attachment.pdf" is not.
    return trimmed.rfind("attachment", 0) == 0;
}

NewWindowRoute newWindowRoute(const std::optional<ContextMenuDestination>& destination) {
    // Without a context menu choice, the page's own request for a window takes the ordinary route.
    if (!destination) return NewWindowRoute::page;
    switch (*destination) {
    case ContextMenuDestination::privateTab: return NewWindowRoute::privateTab;
    case ContextMenuDestination::tab: return NewWindowRoute::backgroundTabThenPage;
    case ContextMenuDestination::window: return NewWindowRoute::separateWindowThenPage;
    }
    return NewWindowRoute::page;
}

// A record matches its own host and the subdomains below it, but a record for a subdomain doesn't
// match the parent host. Empty names match nothing.
bool websiteDataRecordMatchesHost(const std::string& displayName, const std::string& host) {
    auto name = lower(displayName);
    auto lowerHost = lower(host);
    if (name.empty() || lowerHost.empty()) return false;
    if (name == lowerHost) return true;
    return lowerHost.size() > name.size() && lowerHost.compare(lowerHost.size() - name.size(), name.size(), name) == 0 &&
           lowerHost[lowerHost.size() - name.size() - 1] == '.';
}

ExternalApplicationPrompt externalApplicationPrompt(const std::optional<std::string>& pageHost,
                                                    const std::string& lowerScheme) {
    // A missing host and an empty one are treated alike, so the sentence always has a subject.
    std::string host = pageHost && !pageHost->empty() ? *pageHost
                                                       : QM_TR("This website", "Browser dialogs and context menus");
    std::string format = QM_TR("%s wants to open a %s link.", "Website host and external link scheme");
    return {QM_TR("Open another application?", "Browser dialogs and context menus"),
            fillPlaceholders(format, {host, lowerScheme})};
}

}  // namespace quenmar
