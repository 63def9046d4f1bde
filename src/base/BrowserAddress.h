#pragma once
// Turns typed text into something a tab can load: a file URL for a local path, a web URL (with
// "http" or "https" put in front when the scheme was left out) or a search. Pure functions: callers
// pass the search settings in.
#include <optional>
#include <string>
#include <utility>

#include "base/SearchEngine.h"
#include "foundation/URLError.h"
#include "foundation/Url.h"

namespace quenmar {

namespace browser_address {

struct Resolution {
    Url url;
    // The engine actually used when the text became a search.
    std::optional<SearchEngine> searchEngine;
    // "http" or "https" was put in front of text that had no scheme.
    bool schemeWasInferred = false;
};

// Nothing when there is nothing to load.
std::optional<Resolution> resolve(const std::string& text, SearchEngine searchEngine, const std::string& customTemplate);

// 0.0.0.0 becomes 127.0.0.1 and :: becomes [::1] for http, https, ws and wss; nothing when no rewrite applies.
std::optional<Url> loopbackURL(const Url& url);
// The plain-HTTP address to offer after a secure load failed with a connection or certificate error.
std::optional<Url> httpFallbackURL(const Url& url, const std::string& errorDomain, long errorCode);
// The key by which history, pins, saved links and open tabs compare web addresses.
std::string normalizedKey(const Url& url);

// Internal steps, exposed for tests.
std::pair<std::string, std::optional<long long>> hostAndPort(const std::string& hostPart);
bool prefersHTTP(const std::string& host, std::optional<long long> port);

}  // namespace browser_address
}  // namespace quenmar
