/*
 * Decides whether one granted host pattern already allows all that a requested one asks for. Equal
 * strings pass at once; otherwise both are split into scheme, host and path, and each part of the
 * grant must cover the same part of the request. A requested text that does not split is covered
 * only by an identical grant.
 */
#include "extensions/engine/MatchPatternCoverage.h"

#include <glib.h>

#include <optional>

namespace quenmar {
namespace {

struct Pattern {
    std::string scheme, host, path;
};

std::optional<Pattern> parse(const std::string& text) {
    const auto separator = text.find("://");
    if (separator == std::string::npos) return std::nullopt;
    Pattern pattern;
    pattern.scheme = text.substr(0, separator);
    const auto rest = text.substr(separator + 3);
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    pattern.host = rest.substr(0, slash);
    pattern.path = rest.substr(slash);
    // The port takes no part in the comparison: "localhost:8080" is kept as "localhost". A host
    // with "]" is left whole, because the colons inside an IPv6 literal do not start a port.
    if (auto port = pattern.host.rfind(':'); port != std::string::npos && pattern.host.find(']') == std::string::npos)
        pattern.host = pattern.host.substr(0, port);
    return pattern;
}

bool schemeCovers(const std::string& granted, const std::string& requested) {
    if (granted == requested) return true;
    if (granted == "*") return requested == "http" || requested == "https" || requested == "ws" || requested == "wss";
    return false;
}

bool hostCovers(const std::string& granted, const std::string& requested) {
    if (granted == "*") return true;
    if (granted.rfind("*.", 0) == 0) {
        const std::string base = granted.substr(2);
        // A requested "*.b.a.com" is compared as "b.a.com": if that name lies under the base, so
        // do its subdomains.
        std::string target = requested.rfind("*.", 0) == 0 ? requested.substr(2) : requested;
        if (target == base) return true;
        // The character before the suffix must be a dot. With base "a.com", "b.a.com" passes and
        // "ba.com" does not.
        return target.size() > base.size() && target.compare(target.size() - base.size(), base.size(), base) == 0 &&
               target[target.size() - base.size() - 1] == '.';
    }
    return granted == requested;
}

}  // namespace

bool matchPatternCovers(const std::string& granted, const std::string& requested) {
    if (granted == requested) return true;
    if (requested == "<all_urls>") return false;
    auto want = parse(requested);
    if (!want) return false;
    if (granted == "<all_urls>") return want->scheme == "*" || want->scheme == "http" || want->scheme == "https" ||
                                         want->scheme == "ws" || want->scheme == "wss" || want->scheme == "ftp" ||
                                         want->scheme == "file";
    auto have = parse(granted);
    if (!have) return false;
    if (want->scheme == "*" ? have->scheme != "*" : !schemeCovers(have->scheme, want->scheme)) return false;
    if (!hostCovers(have->host, want->host)) return false;
    return g_pattern_match_simple(have->path.c_str(), want->path.c_str());
}

// Each grant is tried alone, so two grants that only together span the request do not count, and
// an empty set covers nothing.
bool anyMatchPatternCovers(const std::set<std::string>& granted, const std::string& requested) {
    for (const auto& pattern : granted)
        if (matchPatternCovers(pattern, requested)) return true;
    return false;
}

}  // namespace quenmar
