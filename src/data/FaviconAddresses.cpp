/*
 * Turns page addresses into the strings and addresses by which icons are stored and fetched. The
 * origin functions form a chain: faviconOrigin normalises a page's site, faviconParentOrigin
 * climbs from that result one label at a time, and faviconStoreReaches compares along the climb.
 * faviconCandidates and decodeFaviconDataAddress serve the fetching side, and the file name
 * functions tie a key to its place on disk. The functions share no state.
 */
#include "data/FaviconAddresses.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace quenmar {
namespace {

// The cast through unsigned char is needed because std::tolower is undefined for negative char
// values, which bytes above 127 can be.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Empty text gives false, whereas std::all_of alone would answer true for an empty range.
bool allOf(const std::string& text, int (*predicate)(int)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [predicate](char c) { return predicate(static_cast<unsigned char>(c)) != 0; });
}

// A colon in a host marks an IPv6 literal. Without brackets its colons would read as the port
// separator, so "::1" becomes "[::1]".
std::string hostForUrl(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

}  // namespace

std::string faviconPageKey(const Url& page) {
    Url key = page.withoutFragment();
    if (key.isWeb() && key.path().empty()) {
        if (auto withSlash = key.resolve("/" + std::string(key.hasQuery() ? "?" + key.query() : ""))) return withSlash->str();
    }
    return key.str();
}

std::optional<Url> faviconOrigin(const Url& page) {
    if (!page.isWeb() || page.host().empty()) return std::nullopt;
    std::string host = lower(page.host());
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return std::nullopt;
    const int port = page.port();
    const bool defaultPort = port < 0 || (page.scheme() == "http" && port == 80) || (page.scheme() == "https" && port == 443);
    return Url::parse(page.scheme() + "://" + hostForUrl(host) + (defaultPort ? "" : ":" + std::to_string(port)) + "/");
}

bool faviconStoreReaches(const Url& storedPage, const Url& page) {
    if (faviconPageKey(storedPage) == faviconPageKey(page)) return true;
    const auto stored = faviconOrigin(storedPage);
    if (!stored) return false;
    for (auto origin = faviconOrigin(page); origin; origin = faviconParentOrigin(*origin))
        if (origin->str() == stored->str()) return true;
    return false;
}

// Each step drops the first label, so a loop over this function ends at two labels:
// "w.x.a.example", "x.a.example", "a.example", then nothing.
std::optional<Url> faviconParentOrigin(const Url& origin) {
    const std::string& host = origin.host();
    if (host.find(':') != std::string::npos) return std::nullopt;
    std::vector<std::string> labels;
    std::size_t start = 0;
    for (;;) {
        const auto dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (labels.size() < 3) return std::nullopt;
    for (const auto& label : labels) {
        if (label.empty()) return std::nullopt;
    }
    const auto& last = labels.back();
    if (allOf(last, std::isdigit)) return std::nullopt;
    if (last.size() > 2 && lower(last.substr(0, 2)) == "0x" && allOf(last.substr(2), std::isxdigit)) return std::nullopt;
    const std::string parent = host.substr(labels.front().size() + 1);
    const int port = origin.port();
    return Url::parse(origin.scheme() + "://" + parent + (port >= 0 ? ":" + std::to_string(port) : "") + "/");
}

std::vector<Url> faviconCandidates(const std::vector<std::string>& declared, const Url& page) {
    std::vector<Url> candidates;
    auto add = [&](const Url& url) {
        if (std::find(candidates.begin(), candidates.end(), url) == candidates.end()) candidates.push_back(url);
    };
    // The limit counts declared positions, so skipped entries use up places too. With the page's
    // own icon the list holds at most 17.
    for (std::size_t i = 0; i < declared.size() && i < 16; ++i) {
        if (declared[i].size() > kFaviconMaximumAddressBytes) continue;
        auto url = page.resolve(declared[i]);
        if (!url) continue;
        if (url->isWeb() || url->scheme() == "data") add(*url);
    }
    if (page.isWeb() && !page.host().empty()) {
        const int port = page.port();
        if (auto icon = Url::parse(page.scheme() + "://" + hostForUrl(page.host()) + (port >= 0 ? ":" + std::to_string(port) : "") + "/favicon.ico")) {
            add(*icon);
        }
    }
    return candidates;
}

std::optional<std::string> decodeFaviconDataAddress(const std::string& address) {
    if (address.size() > kFaviconMaximumAddressBytes) return std::nullopt;
    const auto comma = address.find(',');
    if (comma == std::string::npos) return std::nullopt;
    // Scheme, type and the base64 marker are matched without regard to case; the payload after the
    // comma keeps its case, which base64 depends on.
    const std::string header = lower(address.substr(0, comma));
    if (header.rfind("data:image/", 0) != 0 || header.size() < 7 || header.compare(header.size() - 7, 7, ";base64") != 0) return std::nullopt;
    // GLib returns null for a malformed escape and for an escaped NUL, so the loop below can rely
    // on the terminator. A plain "+" stays a plus, as base64 needs.
    gchar* unescaped = g_uri_unescape_string(address.c_str() + comma + 1, nullptr);
    if (!unescaped) return std::nullopt;
    // Characters outside the alphabet are skipped, as a lenient decoder does.
    std::string alphabet;
    for (const char* p = unescaped; *p; ++p) {
        const char c = *p;
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') alphabet += c;
    }
    g_free(unescaped);
    gsize length = 0;
    guchar* decoded = g_base64_decode(alphabet.c_str(), &length);
    std::string bytes(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    if (bytes.empty() || bytes.size() > kFaviconMaximumBytes) return std::nullopt;
    return bytes;
}

// Keys hold slashes and colons, which a file name cannot carry as they are; the digest has a fixed
// length and plain characters.
std::string faviconCacheFileName(const std::string& key) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), static_cast<gssize>(key.size()));
    std::string name = std::string(digest) + ".png";
    g_free(digest);
    return name;
}

bool isFaviconCacheFileName(const std::string& name) {
    // 68 is 64 hex digits plus the four characters of ".png".
    if (name.size() != 68 || name.compare(64, 4, ".png") != 0) return false;
    return std::all_of(name.begin(), name.begin() + 64, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace quenmar
