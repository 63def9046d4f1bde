/*
 * Sorts typed text through tests in a fixed order: local path, accepted scheme, whitespace, then a
 * host that looks like an address; what is left becomes a search. The first test that matches
 * decides, so moving one changes what the same text means. The functions that rewrite an address
 * share one route: parse it, copy it into UriParts, change a few parts and join them again. No
 * state is kept between calls.
 */
#include "base/BrowserAddress.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/UrlText.h"

namespace quenmar::browser_address {
namespace {
struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

// Parsing and joining use the same flags, so percent-encoded text in the path, query and fragment
// is not decoded on the way through, and a password stays separate from the user.
constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD);

UriPtr parseUri(const std::string& text) {
    GError* error = nullptr;
    UriPtr uri(g_uri_parse(text.c_str(), kFlags, &error));
    g_clear_error(&error);
    return uri;
}

std::string text(const char* value) { return value ? value : ""; }

// Rebuilds a URI with some parts replaced; the other parts are kept exactly as written.
struct UriParts {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    // -1 stands for no port, both when read from GUri and when joined.
    int port = -1;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

UriParts partsOf(GUri* uri) {
    auto optionalText = [](const char* value) { return value ? std::optional<std::string>(value) : std::nullopt; };
    return {text(g_uri_get_scheme(uri)), optionalText(g_uri_get_user(uri)), optionalText(g_uri_get_password(uri)),
            optionalText(g_uri_get_host(uri)), g_uri_get_port(uri), text(g_uri_get_path(uri)),
            optionalText(g_uri_get_query(uri)), optionalText(g_uri_get_fragment(uri))};
}

std::string join(const UriParts& parts) {
    auto c = [](const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; };
    std::unique_ptr<char, decltype(&g_free)> joined(
        g_uri_join_with_user(kFlags, parts.scheme.c_str(), c(parts.user), c(parts.password), nullptr, c(parts.host),
                             parts.port, parts.path.c_str(), c(parts.query), c(parts.fragment)),
        g_free);
    return joined ? joined.get() : "";
}

bool isIPv4Literal(const std::string& host) {
    // ^\d{1,3}(\.\d{1,3}){3}$
    int groups = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const auto group = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (group.empty() || group.size() > 3 || !url_text::isAsciiDigits(group)) return false;
        ++groups;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return groups == 4;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ":\d+$"
bool endsWithPort(const std::string& hostPart) {
    const auto colon = hostPart.rfind(':');
    return colon != std::string::npos && url_text::isAsciiDigits(std::string_view(hostPart).substr(colon + 1));
}

std::string expandHome(const std::string& path) {
    if (path.rfind("~/", 0) != 0) return path;
    // Dropping only the tilde keeps the slash: with the home "/home/u", "~/a.txt" becomes
    // "/home/u/a.txt".
    return std::string(g_get_home_dir()) + path.substr(1);
}

std::optional<Resolution> search(const std::string& text, SearchEngine engine, const std::string& customTemplate) {
    const auto used = search_engine::effectiveEngine(engine, customTemplate);
    return Resolution{search_engine::searchURL(used, text, customTemplate), used, false};
}

// The result holds a value in either case, which is why resolve can dereference it unchecked.
std::optional<Url> loopbackOrSelf(const Url& url) {
    if (auto rewritten = loopbackURL(url)) return rewritten;
    return url;
}
}  // namespace

std::optional<Resolution> resolve(const std::string& input, SearchEngine engine, const std::string& customTemplate) {
    const std::string text = url_text::trimmed(input);
    if (text.empty()) return std::nullopt;

    // Tested before whitespace, so a path with spaces is still a file and not a search.
    if (text.front() == '/' || text.rfind("~/", 0) == 0) {
        if (auto url = Url::fromFilePath(expandHome(text))) return Resolution{*url, std::nullopt, false};
        return std::nullopt;
    }

    if (const auto components = url_text::parseComponents(text)) {
        static constexpr std::array<std::string_view, 4> kAccepted = {"http", "https", "file", "about"};
        const auto& scheme = components->scheme;
        // Other schemes are not refused here. In "localhost:3000" the part before the colon can
        // read as a scheme, and that text has to reach the host test below.
        if (std::find(kAccepted.begin(), kAccepted.end(), scheme) != kAccepted.end()) {
            if ((scheme == "http" || scheme == "https") && (!components->host || components->host->empty())) return std::nullopt;
            if (auto url = Url::parse(text)) return Resolution{*loopbackOrSelf(*url), std::nullopt, false};
            return std::nullopt;
        }
    }

    // Comes before the host test, so "what is example.com" is searched despite its dot.
    if (url_text::containsWhitespace(text)) return search(text, engine, customTemplate);

    const auto slash = text.find('/');
    const std::string hostPart = slash == std::string::npos ? text : text.substr(0, slash);
    const auto [host, port] = hostAndPort(hostPart);
    // "example.com/a" passes by its dot and "intranet:8080" by its port, while "cats/dogs" has
    // neither in its host part and is searched.
    const bool looksLikeAddress = url_text::asciiLower(host) == "localhost" || host.find('.') != std::string::npos ||
                                  (!hostPart.empty() && hostPart.front() == '[') || endsWithPort(hostPart);
    if (!looksLikeAddress) return search(text, engine, customTemplate);

    const std::string candidate = std::string(prefersHTTP(host, port) ? "http" : "https") + "://" + text;
    const auto components = url_text::parseComponents(candidate);
    auto url = Url::parse(candidate);
    // A guessed address that does not parse becomes a search, whereas one typed with an accepted
    // scheme gives nothing.
    if (!components || !components->host || components->host->empty() || !url) return search(text, engine, customTemplate);
    return Resolution{*loopbackOrSelf(*url), std::nullopt, true};
}

std::pair<std::string, std::optional<long long>> hostAndPort(const std::string& hostPart) {
    // Brackets are handled first because an IPv6 address has colons of its own: "[::1]:8080" gives
    // "::1" and 8080. Without a closing bracket the text is split at its first colon like any
    // other.
    if (!hostPart.empty() && hostPart.front() == '[') {
        const auto close = hostPart.find(']');
        if (close != std::string::npos) {
            const std::string host = hostPart.substr(1, close - 1);
            const std::string rest = hostPart.substr(close + 1);
            if (rest.size() > 1 && rest.front() == ':') return {host, url_text::parseInteger(rest.substr(1))};
            return {host, std::nullopt};
        }
    }
    const auto colon = hostPart.find(':');
    if (colon == std::string::npos) return {hostPart, std::nullopt};
    const std::string portText = hostPart.substr(colon + 1);
    return {hostPart.substr(0, colon), portText.empty() ? std::nullopt : url_text::parseInteger(portText)};
}

bool prefersHTTP(const std::string& hostText, std::optional<long long> port) {
    const std::string host = url_text::asciiLower(hostText);
    if (host == "localhost" || endsWith(host, ".localhost")) return true;
    // A colon here means an IPv6 address, since hostAndPort has already removed the brackets and
    // the port.
    if (isIPv4Literal(host) || host.find(':') != std::string::npos || endsWith(host, ".local")) return true;
    // "example.com:8080" gets HTTP; "example.com" and "example.com:443" get HTTPS. The local hosts
    // above get HTTP whatever their port.
    return port && *port != 443;
}

std::optional<Url> loopbackURL(const Url& url) {
    static constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "ws", "wss"};
    const auto uri = parseUri(url.str());
    if (!uri) return std::nullopt;
    auto parts = partsOf(uri.get());
    if (std::find(kSchemes.begin(), kSchemes.end(), url_text::asciiLower(parts.scheme)) == kSchemes.end()) return std::nullopt;
    if (!parts.host) return std::nullopt;
    std::string host = url_text::asciiLower(*parts.host);
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.erase(0, 1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.pop_back();
    if (host == "0.0.0.0") parts.host = "127.0.0.1";
    else if (host == "::" || host == "0:0:0:0:0:0:0:0") parts.host = "::1";
    else return std::nullopt;
    return Url::parse(join(parts));
}

std::optional<Url> httpFallbackURL(const Url& url, const std::string& errorDomain, long errorCode) {
    static constexpr std::array<long, 9> kCodes = {-1004, -1005, -1200, -1201, -1202, -1203, -1204, -1205, -1206};
    // Domain and code must both match, so the same number from another domain offers no fallback.
    if (errorDomain != kURLErrorDomain || std::find(kCodes.begin(), kCodes.end(), errorCode) == kCodes.end()) return std::nullopt;
    const auto uri = parseUri(url.str());
    if (!uri) return std::nullopt;
    auto parts = partsOf(uri.get());
    if (url_text::asciiLower(parts.scheme) != "https") return std::nullopt;
    parts.scheme = "http";
    // An explicit 443 would send plain HTTP to the HTTPS port, so it is dropped. Another port,
    // such as 8443, is kept.
    if (parts.port == 443) parts.port = -1;
    return Url::parse(join(parts));
}

std::string normalizedKey(const Url& url) {
    const auto uri = parseUri(url.str());
    if (!uri) return url.str();
    auto parts = partsOf(uri.get());
    parts.scheme = url_text::asciiLower(parts.scheme);
    if (parts.scheme != "http" && parts.scheme != "https") return url.str();
    if (parts.host) parts.host = url_text::asciiLower(*parts.host);
    if ((parts.scheme == "https" && parts.port == 443) || (parts.scheme == "http" && parts.port == 80)) parts.port = -1;
    if (parts.path.empty()) parts.path = "/";
    const auto key = join(parts);
    // A failed join falls back to the address, so that unrelated addresses do not share an empty
    // key.
    return key.empty() ? url.str() : key;
}

}  // namespace quenmar::browser_address
